/*
 * Draws the search mode's glyph in a pill and, below it, a label pill with the mode's name, the
 * active type filter or the invalid-pattern message. Model signals for mode, query and pattern
 * validity refresh the shape mask, the painting and the accessible text together. A mode flash
 * sets the flash opacity to 1 and starts the hold timer, whose timeout runs the fade from 1 to 0,
 * each step repainting; when the fade finishes the mask is recomputed so the faded label no longer
 * takes clicks.
 */
#include "app/panel/SearchModeBadge.hpp"

#include "app/panel/PanelTexts.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/widgets/AccessibleRole.hpp"
#include "app/widgets/PanelTheme.hpp"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolTip>

namespace hollowmere {

namespace {

QColor alpha(QColor colour, double a) {
    colour.setAlphaF(static_cast<float>(a));
    return colour;
}

QColor errorRed(const QPalette& palette) {
    // A lighter red on dark palettes, a deeper one on light palettes.
    return PanelTheme::isDark(palette) ? QColor(0xFF, 0x6B, 0x60) : QColor(0xD7, 0x26, 0x1E);
}

QFont glyphFont(SearchMode mode) {
    QFont font = PanelTheme::monospaceFont(12, 1.0, QFont::DemiBold);
    // Words mode is told apart by an underlined glyph.
    font.setUnderline(mode == SearchMode::words);
    return font;
}

QFont labelFont() {
    return PanelTheme::font(11, 1.0, QFont::Medium);
}

} // namespace

SearchModeBadge::SearchModeBadge(PanelViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    const double u = PanelTheme::unit();
    // Design size times the theme unit: a unit of 1.5 gives 240×84.
    setFixedSize(qRound(designWidth * u), qRound(designHeight * u));
    setAttribute(Qt::WA_TranslucentBackground);
    hold_.setSingleShot(true);
    hold_.setInterval(holdMs);
    fade_.setDuration(fadeMs);
    fade_.setStartValue(1.0);
    fade_.setEndValue(0.0);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&hold_, &QTimer::timeout, this, [this] { fade_.start(); });
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        flashOpacity_ = value.toDouble();
        update();
    });
    connect(&model_, &PanelViewModel::modeFlashChanged, this, [this] {
        // Only flash values of at least 1 start a flash.
        if (model_.modeFlash() >= 1)
            flash();
    });
    // Once faded, labelOpacity is 0 unless a filter or bad pattern keeps it, so the mask drops the
    // label.
    connect(&fade_, &QVariantAnimation::finished, this, &SearchModeBadge::updateShape);
    AccessibleRole::set(this, QAccessible::StaticText);
    auto repaint = [this] {
        updateShape();
        update();
        updateAccessibleText();
    };
    connect(&model_, &PanelViewModel::modeChanged, this, repaint);
    connect(&model_, &PanelViewModel::invalidPatternChanged, this, [this, repaint] {
        repaint();
        // The message appears by the field the user types in: it is spoken at once.
        if (model_.invalidPattern())
            AccessibleRole::alert(this);
    });
    connect(&model_, &PanelViewModel::queryChanged, this, repaint);
    // Shape and accessible text are set once before any model signal arrives.
    updateShape();
    updateAccessibleText();
}

void SearchModeBadge::flash() {
    // A flash still running is abandoned.
    fade_.stop();
    flashOpacity_ = 1;
    // Starting the timer again restarts the hold from its full length.
    hold_.start();
    updateShape();
    update();
}

void SearchModeBadge::updateAccessibleText() {
    setAccessibleName(PanelTexts::modeAccessibleName(model_.mode(), model_.activeFilterLabel(),
                                                     model_.invalidPattern()));
    setAccessibleDescription(PanelTexts::modeTooltip(model_.mode()));
}

void SearchModeBadge::updateShape() {
    // The badge lies over the search field and the preview: only what it draws takes clicks,
    // the rest of its rectangle belongs to the widgets beneath. The label's margin holds its
    // shadow.
    QRegion shape(modePill().toAlignedRect().adjusted(-1, -1, 1, 1));
    if (labelOpacity() > 0)
        shape += labelPill().toAlignedRect().adjusted(-3, -3, 3, 4);
    setMask(shape);
}

void SearchModeBadge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShape();
}

QString SearchModeBadge::labelText() const {
    return PanelTexts::modeLabel(model_.mode(), model_.activeFilterLabel(),
                                 model_.invalidPattern());
}

double SearchModeBadge::labelOpacity() const {
    // These labels stay fully shown; only the mode name follows the flash.
    if (model_.invalidPattern() || model_.activeFilterLabel())
        return 1;
    return flashOpacity_;
}

QRectF SearchModeBadge::mirroredIfRightToLeft(const QRectF& rect) const {
    // The pills hang from the trailing end: the right, or the left for a right-to-left language.
    if (layoutDirection() != Qt::RightToLeft)
        return rect;
    // For example in a 160 px wide badge a pill from x 120 to 158.5 moves to 1.5 to 40.
    return QRectF(width() - rect.right(), rect.top(), rect.width(), rect.height());
}

QRectF SearchModeBadge::modePill() const {
    const double u = PanelTheme::unit();
    const QString glyph = QString::fromUtf8(std::string(hollowmere::glyph(model_.mode())).c_str());
    // At least 30 units wide, else the glyph's advance plus 8 units each side.
    const double w =
        std::max(30 * u, QFontMetricsF(glyphFont(model_.mode())).horizontalAdvance(glyph) + 16 * u);
    return mirroredIfRightToLeft(QRectF(width() - w - 1.5, 1.5, w, 22 * u));
}

QRectF SearchModeBadge::labelPill() const {
    const double u = PanelTheme::unit();
    const QFontMetricsF metrics(labelFont());
    // Capped at 10 px under the widget's width; longer text is elided when painted.
    const double w = std::min(width() - 10.0, metrics.horizontalAdvance(labelText()) + 16 * u);
    const double h = metrics.height() + 6 * u;
    return mirroredIfRightToLeft(QRectF(width() - w - 5, modePill().bottom() + 6 * u, w, h));
}

void SearchModeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const SearchMode mode = model_.mode();
    const bool fuzzy = mode == SearchMode::fuzzy;
    const QColor accent = PanelTheme::accent(pal);

    const QRectF pill = modePill();
    const double radius = pill.height() / 2;
    // Fuzzy mode gets a muted fill, the other modes an accent tint.
    painter.setBrush(fuzzy ? alpha(PanelTheme::primaryText(pal), 0.07) : alpha(accent, 0.16));
    painter.setPen(model_.invalidPattern() ? QPen(errorRed(pal), 1.5) : QPen(Qt::NoPen));
    painter.drawRoundedRect(pill, radius, radius);
    painter.setFont(glyphFont(mode));
    painter.setPen(fuzzy ? PanelTheme::secondaryText(pal) : accent);
    painter.drawText(pill, Qt::AlignCenter, QString::fromUtf8(std::string(glyph(mode)).c_str()));

    const double opacity = labelOpacity();
    if (opacity <= 0)
        return;
    painter.setOpacity(opacity);
    const QRectF label = labelPill();
    const double labelRadius = label.height() / 2;
    // A soft shadow under the pill.
    for (int i = 4; i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        // Each layer has alpha 11 of 255; where all four overlap, nearest the pill, the shadow is
        // darkest.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.18 * 255 / 4)));
        const QRectF shadow = label.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5);
        painter.drawRoundedRect(shadow, labelRadius + i * 0.5, labelRadius + i * 0.5);
    }
    painter.setBrush(pal.color(QPalette::Window));
    painter.setPen(QPen(alpha(PanelTheme::primaryText(pal), 0.10), 1));
    painter.drawRoundedRect(label, labelRadius, labelRadius);
    painter.setFont(labelFont());
    painter.setPen(model_.invalidPattern() ? errorRed(pal) : PanelTheme::secondaryText(pal));
    // 12 px less than the pill leaves 6 px of padding on each side.
    const QString text =
        QFontMetricsF(labelFont()).elidedText(labelText(), Qt::ElideRight, label.width() - 12);
    painter.drawText(label, Qt::AlignCenter, text);
}

bool SearchModeBadge::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (modePill().contains(help->pos()))
            QToolTip::showText(help->globalPos(), PanelTexts::modeTooltip(model_.mode()), this);
        else
            QToolTip::hideText();
        // Handled in every case: over the mode pill its tooltip shows, elsewhere any tooltip is
        // hidden.
        return true;
    }
    return QWidget::event(event);
}

void SearchModeBadge::mousePressEvent(QMouseEvent*) {
    // The mask limits presses to the pills, so any press that arrives here is on one.
    emit clicked();
}

} // namespace hollowmere
