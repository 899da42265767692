/*
 * Draws the panel's footer line of key hints and keeps its accessible name in step with it.
 * pieces() builds the list from the view model: step-paste digits replace everything else,
 * otherwise an optional note on unsearched entries comes first, then the footer hints.
 * shownHints() chooses which pieces fit the width, and paintEvent draws only those. It finds them
 * again by comparing each piece's joined text against that list, and lays them out from the
 * reading side. Each model signal that can change pieces() triggers both a repaint and a new
 * accessible name.
 */
#include "app/panel/PanelFooter.hpp"

#include "app/base/KeyText.hpp"
#include "app/panel/PanelTexts.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/widgets/AccessibleRole.hpp"
#include "app/widgets/PanelIcons.hpp"
#include "app/widgets/PanelTheme.hpp"

#include <QFontMetricsF>
#include <QPainter>

namespace hollowmere {

namespace {

// Distances in theme units: every use multiplies them by PanelTheme::unit().
constexpr double marginX = 12;
constexpr double marginY = 7;
constexpr double hintSpacing = 14;
constexpr double pairSpacing = 4;

QFont keyFont() {
    return PanelTheme::font(11, 1.0, QFont::DemiBold);
}

QFont labelFont() {
    return PanelTheme::font(11);
}

} // namespace

// One thing drawn: an optional symbol, a strong part and a dim part.
struct PanelFooter::Piece {
    // Draws the step-paste symbol before the text.
    bool symbol = false;
    QString strong;
    QString dim;
    // Kept whatever the width: the step-paste line, the note on unsearched entries and the Esc
    // hint.
    bool required = false;

    // Adds the same advances paintEvent moves x by (symbol and gap, strong text, a gap only when
    // both texts are present, dim text), so the fit test in shownHints agrees with what is drawn.
    double width() const {
        const double u = PanelTheme::unit();
        double total = 0;
        if (symbol)
            total += PanelTheme::px(13) + pairSpacing * u;
        if (!strong.isEmpty())
            total += QFontMetricsF(keyFont()).horizontalAdvance(strong);
        if (!strong.isEmpty() && !dim.isEmpty())
            total += pairSpacing * u;
        if (!dim.isEmpty())
            total += QFontMetricsF(labelFont()).horizontalAdvance(dim);
        return total;
    }
};

PanelFooter::PanelFooter(PanelViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // An ignored horizontal policy lets the layout give any width without widening the panel,
    // since pieces that do not fit are dropped; the height never changes.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    AccessibleRole::set(this, QAccessible::StatusBar);
    // Each of the four signals changes what pieces() returns, so both the picture and the spoken
    // text are renewed.
    auto refresh = [this] {
        update();
        updateAccessibleText();
    };
    connect(&model_, &PanelViewModel::stepDigitsChanged, this, refresh);
    connect(&model_, &PanelViewModel::selectedIndexChanged, this, refresh);
    connect(&model_, &PanelViewModel::rowsChanged, this, refresh);
    connect(&model_, &PanelViewModel::undecidedChanged, this, refresh);
    updateAccessibleText();
}

void PanelFooter::updateAccessibleText() {
    // A screen reader hears every hint, also those the width leaves out.
    QStringList parts;
    for (const Piece& piece : pieces())
        parts << (piece.strong.isEmpty() ? piece.dim : piece.strong + " " + piece.dim).trimmed();
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

QSize PanelFooter::sizeHint() const {
    const double lineHeight =
        std::max(QFontMetricsF(keyFont()).height(), QFontMetricsF(labelFont()).height());
    // The width is only a preference. The height is the taller font's line plus both margins,
    // rounded up: a 14.2 line with unit 1 gives 14.2 + 14 = 28.2, so 29.
    return {600, static_cast<int>(std::ceil(lineHeight + 2 * marginY * PanelTheme::unit()))};
}

QSize PanelFooter::minimumSizeHint() const {
    // A zero width lets the footer shrink to nothing rather than hold the panel wide.
    return {0, sizeHint().height()};
}

std::vector<PanelFooter::Piece> PanelFooter::pieces() const {
    std::vector<Piece> result;
    // Step-paste mode shows only the required digit line with its symbol, then a hint that may be
    // dropped.
    if (!model_.stepDigits().empty()) {
        result.push_back({true, PanelTexts::stepPasteLine(model_.stepDigits()), {}, true});
        result.push_back({false, {}, PanelTexts::stepPasteHint(), false});
        return result;
    }
    // Entries left out by a costly pattern are worth a word before any key hint.
    if (const auto note = PanelTexts::undecidedNote(model_.undecided()))
        result.push_back({false, note->key, note->label, true});
    const ClipItem* selected = model_.selectedItem();
    const auto hints = PanelTexts::footerHints(model_.canOpenSelection(), model_.selectionIsFile(),
                                               selected && selected->pinned);
    // The close hint is found by its key text, so this must match the key footerHints gives
    // "close".
    const QString closeKey = keyText("Esc");
    for (const auto& hint : hints)
        result.push_back({false, hint.key, hint.label, hint.key == closeKey});
    return result;
}

QStringList PanelFooter::shownHints() const {
    QStringList shown;
    const double u = PanelTheme::unit();
    // Space between the margins; it can go below zero when the required pieces alone overflow.
    double room = width() - 2 * marginX * u;
    const auto all = pieces();
    // The required pieces are always kept; the others in order while they fit.
    for (const Piece& piece : all)
        if (piece.required)
            room -= piece.width() + hintSpacing * u;
    // Optional pieces that do not fit are skipped, not ended on, so a later shorter one can still
    // show. With room 100 and unit 1, widths 120, 40, 30: 120 is skipped, 40 leaves 46, 30 leaves
    // 2. The test leaves out the spacing that follows.
    for (const Piece& piece : all) {
        if (!piece.required) {
            if (piece.width() > room)
                continue;
            room -= piece.width() + hintSpacing * u;
        }
        // Joined the same way as in paintEvent, which looks pieces up by this text.
        shown << (piece.strong.isEmpty() ? piece.dim : piece.strong + " " + piece.dim).trimmed();
    }
    return shown;
}

void PanelFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each text keeps its own direction; the pieces run from the reading side (mirrored for a
    // right-to-left language).
    painter.setLayoutDirection(Qt::LayoutDirectionAuto);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // Turns a distance from the reading side into a rectangle, measured from the right edge in a
    // right-to-left layout.
    const auto place = [&](double x, double w) {
        return QRectF(rightToLeft ? width() - x - w : x, 0, w, height());
    };
    const auto drawAt = [&](double x, const QFont& font, const QString& text) {
        painter.setFont(font);
        const double w = QFontMetricsF(font).horizontalAdvance(text);
        // A pixel of slack: a text laid out in exactly its advance may wrap its last glyph.
        painter.drawText(place(x, w + 1), Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter,
                         text);
        return w;
    };
    const double u = PanelTheme::unit();
    const QStringList shown = shownHints();
    double x = marginX * u;
    const QColor strongColour = PanelTheme::primaryText(palette());
    const QColor dimColour = PanelTheme::secondaryText(palette());
    for (const Piece& piece : pieces()) {
        const QString name =
            (piece.strong.isEmpty() ? piece.dim : piece.strong + " " + piece.dim).trimmed();
        // Skipped pieces do not advance x, so the shown ones close up.
        if (!shown.contains(name))
            continue;
        if (piece.symbol) {
            const int side = PanelTheme::px(13);
            // The symbol is centred vertically in the footer's height.
            painter.drawPixmap(QPointF(place(x, side).left(), (height() - side) / 2.0),
                               PanelIcons::tinted(PanelIcons::Symbol::stepPaste, side, strongColour,
                                                  devicePixelRatioF()));
            x += side + pairSpacing * u;
        }
        if (!piece.strong.isEmpty()) {
            painter.setPen(strongColour);
            x += drawAt(x, keyFont(), piece.strong);
            if (!piece.dim.isEmpty())
                x += pairSpacing * u;
        }
        if (!piece.dim.isEmpty()) {
            painter.setPen(dimColour);
            x += drawAt(x, labelFont(), piece.dim);
        }
        // The same spacing shownHints subtracts after each kept piece.
        x += hintSpacing * u;
    }
}

} // namespace hollowmere
