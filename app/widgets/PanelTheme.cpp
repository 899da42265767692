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
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor accent(const QPalette& palette) {
    return isDark(palette) ? QColor(0xEC, 0x5E, 0x46) : QColor(0xC4, 0x34, 0x28);
}

QColor primaryText(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryText(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.62);
}

QColor tertiaryText(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.35);
}

QColor divider(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.15);
}

double unit() {
    // The design's sizes assume a 13-pixel body font.
    const int body = QFontInfo(QApplication::font()).pixelSize();
    return std::clamp(body / 13.0, 0.75, 2.0);
}

int px(double designSize, double scale) {
    return std::max(1, static_cast<int>(std::lround(designSize * scale * unit())));
}

QFont font(double designSize, double scale, QFont::Weight weight) {
    QFont result = QApplication::font();
    result.setPixelSize(px(designSize, scale));
    result.setWeight(weight);
    return result;
}

namespace {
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
        result.setStyleHint(QFont::Monospace);
    }
    result.setPixelSize(px(designSize, scale));
    result.setWeight(weight);
    return result;
}

} // namespace hollowmere::PanelTheme
