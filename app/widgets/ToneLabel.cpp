/*
 * A QLabel that colours its text by a tone. It recomputes the colour from the parent's palette
 * whenever its own palette or its parent changes. The colour is written into both the WindowText
 * and Text roles of the label's own palette.
 */
#include "app/widgets/ToneLabel.hpp"

#include "app/widgets/PanelTheme.hpp"

#include <QEvent>

namespace hollowmere {

ToneLabel::ToneLabel(Tone tone, QWidget* parent) : QLabel(parent), tone_(tone) {
    applyTone();
}

ToneLabel::ToneLabel(const QString& text, Tone tone, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    applyTone();
}

void ToneLabel::setTone(Tone tone) {
    tone_ = tone;
    applyTone();
}

void ToneLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new parent brings a new inherited palette, so the colour is derived again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}

void ToneLabel::applyTone() {
    // setPalette() below raises a PaletteChange that comes back through changeEvent; this flag
    // stops that re-entry from recursing.
    if (applying_)
        return;
    // The text colour is derived from the inherited one, not from the colour set last time.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : QPalette();
    QColor colour;
    switch (tone_) {
    case Tone::primary:
        colour = PanelTheme::primaryText(inherited);
        break;
    case Tone::secondary:
        colour = PanelTheme::secondaryText(inherited);
        break;
    case Tone::tertiary:
        colour = PanelTheme::tertiaryText(inherited);
        break;
    case Tone::accent:
        colour = PanelTheme::accent(inherited);
        break;
    case Tone::error:
        colour =
            PanelTheme::isDark(inherited) ? QColor(0xFF, 0x6B, 0x60) : QColor(0xC0, 0x1C, 0x28);
        break;
    }
    QPalette own = palette();
    // When both roles already hold the colour, nothing is set, so no further PaletteChange is
    // raised.
    if (own.color(QPalette::WindowText) == colour && own.color(QPalette::Text) == colour)
        return;
    applying_ = true;
    own.setColor(QPalette::WindowText, colour);
    own.setColor(QPalette::Text, colour);
    setPalette(own);
    applying_ = false;
}

} // namespace hollowmere
