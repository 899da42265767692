#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// Colours and sizes of the panel, taken from the desktop's palette and font so that the panel
// follows light and dark themes and the user's font size.
namespace hollowmere::PanelTheme {

// Dark when the palette's window colour is: Qt 6.4 has no colour-scheme query.
bool isDark(const QPalette& palette);

// The brand accent: #C43428 on light, #EC5E46 on dark.
QColor accent(const QPalette& palette);

// Text colours of the three levels: primary, secondary (dimmer) and tertiary (dimmest).
QColor primaryText(const QPalette& palette);
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
// The colour of thin dividing lines.
QColor divider(const QPalette& palette);

// The least contrast of text against its background the panel keeps (WCAG 2, normal text).
inline constexpr double minimumContrast = 4.5;
// WCAG 2 relative luminance of an opaque colour (0 black to 1 white), and the contrast ratio
// of two opaque colours (1 to 21).
double luminance(const QColor& colour);
double contrast(const QColor& first, const QColor& second);
// `top`, with its alpha, drawn over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);
// The least opacity of a translucent panel's tint at which secondary text keeps
// minimumContrast over whatever lies behind the panel: the backdrop that hurts most is black
// behind a light panel and white behind a dark one. Nothing on Linux blurs what is behind.
double legibleTintAlpha(const QPalette& palette);

// Sizes are given as the panel's design has them, for a 13-pixel desktop font; this scales
// them to the desktop font actually in use (and by `scale`, the text size setting).
double unit();
int px(double designSize, double scale = 1.0);
// The desktop's font at a design size and weight.
QFont font(double designSize, double scale = 1.0, QFont::Weight weight = QFont::Normal);
QFont monospaceFont(double designSize, double scale = 1.0, QFont::Weight weight = QFont::Normal);
// Pins the family monospaceFont() uses instead of the desktop's fixed-width font (pictures made
// for the documentation must not depend on the machine's font set-up). Empty: the desktop's.
void setMonospaceFamily(const QString& family);

} // namespace hollowmere::PanelTheme
