/*
 * Lays out and paints one row of the panel's history list: an icon or thumbnail, up to two lines
 * of preview text, an optional pin mark, and on the trailing side either numbered circles or a
 * digit badge. RowLayout::compute places these rectangles left to right in design sizes multiplied
 * by the scale and the theme unit, and mirrored flips them for right-to-left. RowDelegate::paint
 * reads the row from PanelViewModel, computes the layout and hands the icon and the badges to
 * paintIcon and paintBadges. Icon art, meaning the thumbnail and the parsed colour, is built once
 * per entry id and cached. setScale or a change of device pixel ratio empties that cache.
 */
#include "app/panel/RowDelegate.hpp"

#include "app/base/CoreTexts.hpp"
#include "app/icons/EntryIcons.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/widgets/PanelIcons.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "core/analysis/ColorParser.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace hollowmere {

namespace {

double scaled(double designSize, double scale) {
    // Design sizes scale by both the user's scale and the theme unit; e.g. 20 at scale 1.5 and
    // unit 1 gives 30.
    return designSize * scale * PanelTheme::unit();
}

// Qt 6.4 cannot ask the font for tabular figures, so a badge's trailing digits are each centred
// in a cell as wide as the widest digit: badges line up even where the font's digits differ in
// width.
double digitCell(const QFontMetricsF& metrics) {
    double cell = 0;
    // The cell is the widest of the ten digit advances in this font.
    for (char digit = '0'; digit <= '9'; ++digit)
        cell = std::max(cell, metrics.horizontalAdvance(QChar(digit)));
    return cell;
}

qsizetype trailingDigits(const QString& text) {
    qsizetype count = 0;
    // Counts digits back from the end and stops at the first non-digit; e.g. "A12" gives 2 and
    // "12A" gives 0.
    while (count < text.size() && text.at(text.size() - 1 - count).isDigit())
        ++count;
    return count;
}

double tabularAdvance(const QFontMetricsF& metrics, const QString& text) {
    const qsizetype digits = trailingDigits(text);
    // The text before the digits at its natural width plus one cell per digit; e.g. "A12" with a
    // 7-pixel cell is advance("A") + 14.
    return metrics.horizontalAdvance(text.left(text.size() - digits)) +
           static_cast<double>(digits) * digitCell(metrics);
}

// Draws `text` right-aligned in `rect` with its trailing digits in tabular cells.
void drawTabular(QPainter& painter, const QRectF& rect, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const double cell = digitCell(metrics);
    const qsizetype digits = trailingDigits(text);
    double right = rect.right();
    // Digits are drawn from the right, last digit first, each centred in its own cell; the rest
    // goes right-aligned into the space left over.
    for (qsizetype i = 0; i < digits; ++i) {
        const QRectF box(right - cell, rect.top(), cell, rect.height());
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter,
                         QString(text.at(text.size() - 1 - i)));
        right -= cell;
    }
    const QRectF rest(rect.left(), rect.top(), right - rect.left(), rect.height());
    painter.drawText(rest, Qt::AlignRight | Qt::AlignVCenter, text.left(text.size() - digits));
}

QColor withAlpha(QColor colour, double alpha) {
    // The alpha is multiplied, so an already translucent colour gets fainter still.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

} // namespace

// --- Layout ----------------------------------------------------------------------------------

RowLayout::Fonts RowLayout::fonts(double scale) {
    return {PanelTheme::font(14, scale), PanelTheme::font(11, scale, QFont::Medium),
            PanelTheme::font(11, scale, QFont::Bold)};
}

int RowLayout::height(double scale) {
    const QFontMetricsF metrics(fonts(scale).text);
    // Two lines of text plus the top and bottom margin; the margin uses scale 1 here, so only the
    // theme unit enlarges it.
    const double twoLines = 2 * metrics.lineSpacing() + 2 * scaled(marginY, 1.0);
    // One pixel of spacing between rows.
    return static_cast<int>(std::ceil(std::max(twoLines, scaled(minimumHeight, scale)))) + 1;
}

RowLayout RowLayout::compute(const QRectF& rect, double scale, int circles, bool hasDigitBadge,
                             bool pinned) {
    RowLayout layout;
    const double unitScale = PanelTheme::unit();
    // The bottom pixel is left out of the background as the gap between rows, matching the +1 in
    // height.
    layout.background = rect.adjusted(0, 0, 0, -1);
    const QRectF inner = layout.background.adjusted(marginX * unitScale, marginY * unitScale,
                                                    -marginX * unitScale, -marginY * unitScale);
    const double box = scaled(iconBox, scale);
    layout.icon = QRectF(inner.left(), inner.center().y() - box / 2, box, box);

    double badgeWidth = 0;
    const Fonts fonts = RowLayout::fonts(scale);
    // Circles are packed at the trailing end; e.g. 3 circles of 16 with gaps of 4 take 3·16 + 2·4
    // = 56 pixels.
    if (circles > 0) {
        const double diameter = scaled(circle, scale);
        const double gap = circleSpacing * unitScale;
        badgeWidth = circles * diameter + (circles - 1) * gap;
        double x = inner.right() - badgeWidth;
        for (int i = 0; i < circles; ++i) {
            layout.circles.emplace_back(x, inner.center().y() - diameter / 2, diameter, diameter);
            x += diameter + gap;
        }
    } else if (hasDigitBadge) {
        // The width is fixed from row 7's badge with tabular digits, so every row with a digit
        // badge reserves the same width whatever its own number.
        badgeWidth = tabularAdvance(QFontMetricsF(fonts.badge), *PanelTexts::digitBadge(7));
    }
    layout.badges = QRectF(inner.right() - badgeWidth, inner.top(), badgeWidth, inner.height());
    const double textLeft = layout.icon.right() + spacing * unitScale;
    // Without badges the text runs to the inner edge.
    double textRight = badgeWidth > 0 ? layout.badges.left() - spacing * unitScale : inner.right();
    // The pin sits between the text and the badges, with only half the usual spacing on its text
    // side.
    if (pinned) {
        const double mark = scaled(pinMark, scale);
        layout.pin = QRectF(textRight - mark, inner.center().y() - mark / 2, mark, mark);
        textRight = layout.pin.left() - spacing * unitScale / 2;
    }
    // Clamped so a very narrow row gets an empty text box rather than a negative width.
    layout.text =
        QRectF(textLeft, inner.top(), std::max(0.0, textRight - textLeft), inner.height());
    return layout;
}

RowLayout RowLayout::mirrored(const QRectF& rect) const {
    const auto flip = [&rect](const QRectF& r) {
        // Null rectangles, such as the pin of an unpinned row, stay null instead of being moved.
        if (r.isNull())
            return r;
        // Reflects x about the row's centre; e.g. in a row from 0 to 300 a box at 10–30 moves to
        // 270–290.
        return QRectF(rect.left() + rect.right() - r.right(), r.top(), r.width(), r.height());
    };
    RowLayout result = *this;
    result.background = flip(background);
    result.icon = flip(icon);
    result.text = flip(text);
    result.badges = flip(badges);
    result.pin = flip(pin);
    for (QRectF& circle : result.circles)
        circle = flip(circle);
    return result;
}

// --- Delegate --------------------------------------------------------------------------------

RowDelegate::RowDelegate(PanelViewModel& model, EntryIcons& icons, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), icons_(icons) {}

void RowDelegate::setScale(double scale) {
    scale_ = scale;
    // The cached art was sized for the old scale.
    art_.clear();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), RowLayout::height(scale_));
}

const RowDelegate::Art& RowDelegate::artFor(const ClipItem& item, qreal ratio) const {
    // Thumbnails are rendered in device pixels, so a different pixel ratio empties the cache.
    if (ratio != artRatio_) {
        art_.clear();
        artRatio_ = ratio;
    }
    // Art is keyed by entry id; insert below takes the released pointer, so art_ owns each entry.
    if (const Art* cached = art_.object(item.id))
        return *cached;
    auto art = std::make_unique<Art>();
    if (item.kind != ClipKind::text && item.thumbnail) {
        QImage image;
        if (image.loadFromData(item.thumbnail->data(), static_cast<int>(item.thumbnail->size()))) {
            // Images fill their square (cropped); a file's picture fits inside it.
            const int side =
                static_cast<int>(std::ceil(scaled(RowLayout::iconBox, scale_) * ratio));
            const Qt::AspectRatioMode mode =
                item.kind == ClipKind::image ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
            // Scaled to side device pixels, e.g. a 32 box at scale 1, unit 1 and ratio 2 gives 64;
            // images expand to cover it while file pictures fit inside it.
            image = image.scaled(side, side, mode, Qt::SmoothTransformation);
            // An expanded image overhangs on one axis, so its centre square is cut out.
            if (item.kind == ClipKind::image)
                image =
                    image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
            art->thumbnail = QPixmap::fromImage(image);
            art->thumbnail.setDevicePixelRatio(ratio);
        }
    }
    // Preview text that parses as a colour gets a swatch, with the channels passed as
    // floating-point values.
    if (const auto rgba = ColorParser::parse(item.preview))
        art->colour = QColor::fromRgbF(static_cast<float>(rgba->r), static_cast<float>(rgba->g),
                                       static_cast<float>(rgba->b), static_cast<float>(rgba->a));
    const Art& result = *art;
    art_.insert(item.id, art.release());
    return result;
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    const auto row = static_cast<std::size_t>(index.row());
    // A row the model no longer has paints nothing.
    if (row >= model_.rows().size())
        return;
    const ClipItem& item = model_.rows()[row];
    const bool selected = static_cast<std::int64_t>(row) == model_.selectedIndex();
    // Each position becomes one numbered circle; when there are any, they take the place of the
    // digit badge here and in compute.
    const auto positions = PanelTexts::stepPositions(model_.stepDigits(), index.row());
    const auto digitBadge = PanelTexts::digitBadge(index.row());
    const RowLayout leftToRight =
        RowLayout::compute(option.rect, scale_, static_cast<int>(positions.size()),
                           digitBadge.has_value(), item.pinned);
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    // The layout is always computed left to right and then mirrored, so compute needs no direction
    // logic of its own.
    const RowLayout layout = rightToLeft ? leftToRight.mirrored(option.rect) : leftToRight;
    // The preview's lines start on the reading side of the interface; each keeps the direction
    // of its own text.
    const Qt::Alignment textAlign =
        (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const QPalette& palette = option.palette;
    const QColor content =
        selected ? palette.color(QPalette::HighlightedText) : PanelTheme::primaryText(palette);
    // Pixmaps are made at the device's pixel ratio so they stay sharp on dense screens.
    const qreal ratio = painter->device()->devicePixelRatioF();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.color(QPalette::Highlight));
        const double radius = RowLayout::cornerRadius * PanelTheme::unit();
        painter->drawRoundedRect(layout.background, radius, radius);
    }

    paintIcon(*painter, layout, item, content, ratio);

    // Up to two lines, the second cut at its end.
    const RowLayout::Fonts fonts = RowLayout::fonts(scale_);
    // An empty preview is laid out as one space so that the layout still produces a first line.
    const QString text =
        item.preview.empty() ? QStringLiteral(" ") : previewText(item);
    const QFontMetricsF metrics(fonts.text);
    QTextLayout lines(text, fonts.text);
    QTextOption textOption;
    // Wraps at word boundaries, or inside a word that is too long for a line.
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lines.setTextOption(textOption);
    lines.beginLayout();
    QTextLine first = lines.createLine();
    first.setLineWidth(layout.text.width());
    // Only two lines are created; the second takes everything after its start, trimmed and cut
    // with an ellipsis, instead of being laid out further.
    QTextLine second = lines.createLine();
    QString secondText;
    if (second.isValid()) {
        second.setLineWidth(layout.text.width());
        secondText = metrics.elidedText(text.mid(second.textStart()).trimmed(), Qt::ElideRight,
                                        layout.text.width());
    }
    lines.endLayout();
    // The block is centred vertically; e.g. one line of spacing 18 in a 40-high text box starts 11
    // below its top.
    const int lineCount = secondText.isEmpty() ? 1 : 2;
    const double blockHeight = lineCount * metrics.lineSpacing();
    const double top = layout.text.center().y() - blockHeight / 2;
    painter->setFont(fonts.text);
    painter->setPen(content);
    // Auto direction lets each line follow its own text, while textAlign keeps it on the
    // interface's reading side.
    painter->setLayoutDirection(Qt::LayoutDirectionAuto);
    const QString firstText = text.mid(first.textStart(), first.textLength()).trimmed();
    painter->drawText(QRectF(layout.text.left(), top, layout.text.width(), metrics.lineSpacing()),
                      textAlign, firstText);
    if (lineCount == 2)
        painter->drawText(QRectF(layout.text.left(), top + metrics.lineSpacing(),
                                 layout.text.width(), metrics.lineSpacing()),
                          textAlign, secondText);

    // The pin is tinted from the content colour, more opaque on a selected row.
    if (!layout.pin.isEmpty()) {
        const QPixmap mark =
            PanelIcons::tinted(PanelIcons::Symbol::pin, static_cast<int>(std::round(layout.pin.width())),
                               withAlpha(content, selected ? 0.9 : 0.55), ratio);
        painter->drawPixmap(layout.pin.topLeft(), mark);
    }
    paintBadges(*painter, layout, index.row(), positions, selected, option);
    painter->restore();
}

void RowDelegate::paintIcon(QPainter& painter, const RowLayout& layout, const ClipItem& item,
                            const QColor& content, qreal ratio) const {
    const Art& art = artFor(item, ratio);
    QIcon website;
    QIcon app;
    // A website icon is looked up only for text that has neither a thumbnail nor a colour.
    if (item.kind == ClipKind::text && art.thumbnail.isNull() && !art.colour)
        website = icons_.websiteIcon(item.preview);
    // The source app's icon is fetched only when no website icon was found.
    if (item.sourceBundleID && website.isNull())
        app = icons_.appIcon(*item.sourceBundleID);
    // rowIcon picks one of the drawings below from these flags.
    const auto choice = PanelTexts::rowIcon({item.kind != ClipKind::text, !art.thumbnail.isNull(),
                                             art.colour.has_value(), item.kind == ClipKind::text,
                                             !website.isNull(), !app.isNull()});
    const double small = scaled(RowLayout::smallIcon, scale_);
    const QRectF smallRect(layout.icon.center().x() - small / 2,
                           layout.icon.center().y() - small / 2, small, small);
    const double unitScale = PanelTheme::unit();
    switch (choice) {
    // The thumbnail is drawn at its own logical size, centred and clipped to a rounded square, so
    // a fitted file picture may leave margins.
    case PanelTexts::RowIcon::thumbnail: {
        QPainterPath clip;
        clip.addRoundedRect(layout.icon, 5 * unitScale, 5 * unitScale);
        painter.save();
        painter.setClipPath(clip);
        const QSizeF size = art.thumbnail.deviceIndependentSize();
        const QRectF target(layout.icon.center().x() - size.width() / 2,
                            layout.icon.center().y() - size.height() / 2, size.width(),
                            size.height());
        painter.drawPixmap(target, art.thumbnail, QRectF(art.thumbnail.rect()));
        painter.restore();
        return;
    }
    case PanelTexts::RowIcon::colour:
        // A half-white 1-pixel outline; the half-pixel inset keeps the stroke inside smallRect.
        painter.setPen(QPen(QColor(255, 255, 255, 128), 1));
        painter.setBrush(*art.colour);
        painter.drawRoundedRect(smallRect.adjusted(0.5, 0.5, -0.5, -0.5), 5 * unitScale,
                                5 * unitScale);
        return;
    case PanelTexts::RowIcon::website: {
        QPainterPath clip;
        clip.addRoundedRect(smallRect, 4 * unitScale, 4 * unitScale);
        painter.save();
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        website.paint(&painter, smallRect.toAlignedRect());
        painter.restore();
        return;
    }
    case PanelTexts::RowIcon::app:
        app.paint(&painter, smallRect.toAlignedRect());
        return;
    case PanelTexts::RowIcon::generic: {
        const QPixmap symbol =
            PanelIcons::tinted(PanelIcons::Symbol::clipboard, static_cast<int>(std::round(small)),
                               withAlpha(content, 0.6), ratio);
        painter.drawPixmap(smallRect.topLeft(), symbol);
        return;
    }
    }
}

void RowDelegate::paintBadges(QPainter& painter, const RowLayout& layout, std::int64_t row,
                              const std::vector<int>& positions, bool selected,
                              const QStyleOptionViewItem& option) const {
    const QPalette& palette = option.palette;
    const RowLayout::Fonts fonts = RowLayout::fonts(scale_);
    // Circles and the digit badge never show together; circles win.
    if (!positions.empty()) {
        const QColor highlight = palette.color(QPalette::Highlight);
        const QColor white = palette.color(QPalette::HighlightedText);
        painter.setFont(fonts.circle);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const QRectF& circle = layout.circles[i];
            painter.setPen(Qt::NoPen);
            // Fill and number swap colours on a selected row so the circles stay visible on the
            // highlight.
            painter.setBrush(selected ? white : highlight);
            painter.drawEllipse(circle);
            painter.setPen(selected ? highlight : white);
            painter.drawText(circle, Qt::AlignCenter, QString::number(positions[i]));
        }
        return;
    }
    if (const auto badge = PanelTexts::digitBadge(row)) {
        const QColor content =
            selected ? palette.color(QPalette::HighlightedText) : PanelTheme::primaryText(palette);
        painter.setFont(fonts.badge);
        // The badge is drawn faint, and stronger on a selected row.
        painter.setPen(withAlpha(content, selected ? 0.85 : 0.45));
        drawTabular(painter, layout.badges, *badge);
    }
}

} // namespace hollowmere
