/*
 * Derives panel colours from the palette's window and text colours, and sizes from the application
 * font. Contrast follows WCAG 2 relative luminance. secondaryText() and legibleTintAlpha() raise
 * an opacity in small steps until a target contrast is met, using over() to flatten translucent
 * colours onto opaque ones first. Sizes scale by the body font's pixel size over 13.
 */
#include "app/widgets/PanelTheme.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace hollowmere::PanelTheme {

namespace {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

} // namespace

bool isDark(const QPalette& palette) {
    // Lightness runs 0 to 255, so a window of lightness 127 counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor accent(const QPalette& palette) {
    return isDark(palette) ? QColor(0xEC, 0x5E, 0x46) : QColor(0xC4, 0x34, 0x28);
}

QColor primaryText(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryText(const QPalette& palette) {
    // Dimmed, but never below 5:1 against the window: a margin over the 4.5:1 minimum that
    // lets a translucent tint keep it readable over a dark or light backdrop.
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    // Starts at 0.62 and adds 0.01 until the flattened text reaches 5:1. If even opaque text falls
    // short, the loop ends at about 1.0 and the min caps it.
    double alpha = 0.62;
    while (alpha < 1.0 && contrast(over(withAlpha(text, alpha), window), window) < 5.0)
        alpha += 0.01;
    return withAlpha(text, std::min(alpha, 1.0));
}

QColor tertiaryText(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.35);
}

QColor divider(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.15);
}

double luminance(const QColor& colour) {
    const auto channel = [](float value) {
        // sRGB linearisation: values up to 0.04045 lie on the linear segment, the rest on the 2.4
        // power curve.
        return value <= 0.04045f ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

double contrast(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // The 0.05 term bounds the ratio. White against black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor over(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const float alpha = t.alphaF();
    // Straight alpha per channel; the result is opaque, and bottom's own alpha plays no part.
    const auto mix = [alpha](float front, float back) { return front * alpha + back * (1 - alpha); };
    return QColor::fromRgbF(mix(t.redF(), b.redF()), mix(t.greenF(), b.greenF()),
                            mix(t.blueF(), b.blueF()));
}

double legibleTintAlpha(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    const QColor backdrop = isDark(palette) ? QColor(Qt::white) : QColor(Qt::black);
    // A little over the minimum: drawing rounds the tint and the text to 8 bits a channel.
    const double wanted = minimumContrast + 0.1;
    // Tries 0% to 99% tint of the window colour over the worst backdrop and returns the first that
    // gives secondary text 4.6:1. For example, 0.0 means the bare backdrop already suffices. Fully
    // opaque is returned when none does.
    for (int percent = 0; percent < 100; ++percent) {
        QColor tint = window;
        tint.setAlphaF(static_cast<float>(percent / 100.0));
        const QColor background = over(tint, backdrop);
        if (contrast(over(secondaryText(palette), background), background) >= wanted)
            return percent / 100.0;
    }
    return 1.0;
}

double unit() {
    // The design's sizes assume a 13-pixel body font.
    const int body = QFontInfo(QApplication::font()).pixelSize();
    // A 16-pixel body font gives 16 / 13 ≈ 1.23. Fonts below about 10 or above 26 pixels are held
    // at 0.75 or 2.0.
    return std::clamp(body / 13.0, 0.75, 2.0);
}

int px(double designSize, double scale) {
    // px(10) with that font gives 10 × 1.23 = 12.3, rounded to 12. No size drops below 1.
    return std::max(1, static_cast<int>(std::lround(designSize * scale * unit())));
}

QFont font(double designSize, double scale, QFont::Weight weight) {
    QFont result = QApplication::font();
    result.setPixelSize(px(designSize, scale));
    result.setWeight(weight);
    return result;
}

namespace {
// Empty until setMonospaceFamily() is called; monospaceFont() then keeps the system fixed-width
// font.
QString& pinnedMonospaceFamily() {
    static QString family;
    return family;
}
} // namespace

void setMonospaceFamily(const QString& family) {
    pinnedMonospaceFamily() = family;
}

QFont monospaceFont(double designSize, double scale, QFont::Weight weight) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!pinnedMonospaceFamily().isEmpty()) {
        result.setFamilies({pinnedMonospaceFamily()});
        // The Monospace hint keeps font matching on fixed-width faces if the pinned family is not
        // installed.
        result.setStyleHint(QFont::Monospace);
    }
    result.setPixelSize(px(designSize, scale));
    result.setWeight(weight);
    return result;
}

} // namespace hollowmere::PanelTheme
