#include "app/tray/TrayIcon.hpp"

#include "app/base/AppIdentity.hpp"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace hollowmere::TrayIcon {

namespace {

// The drawing is laid out on a 16-unit grid, like the symbolic icon.
constexpr double grid = 16.0;

const QColor glyphColour(0xFF, 0xFF, 0xFF);
// The brand yellow, so that the badge stands apart from the accent tile.
const QColor badgeColour(0xF6, 0xC8, 0x5C);
const QColor badgeText(0x2E, 0x34, 0x36);
constexpr int traySizes[] = {16, 22, 24, 32, 48, 64, 96, 128};

// The brand accent of the theme.
QColor accent(bool dark) {
    return dark ? QColor(0xEC, 0x5E, 0x46) : QColor(0xC4, 0x34, 0x28);
}

// A wave from (x, y) made of `humps` quadratic arcs, each two units wide, bulging up first.
QPainterPath wave(double x, double y, int humps) {
    QPainterPath path({x, y});
    for (int i = 0; i < humps; ++i) {
        const double bulge = i % 2 == 0 ? -1.0 : 1.0;
        path.quadTo(x + 2 * i + 1, y + bulge, x + 2 * i + 2, y);
    }
    return path;
}

void drawClipboard(QPainter& painter, QColor colour) {
    QPen pen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(2.75, 2.75, 10.5, 12.5), 2, 2);
    painter.drawPath(wave(5, 7.5, 3));
    painter.drawPath(wave(5, 11, 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(5.5, 0.75, 5, 3.5), 1, 1);
}

void drawBadge(QPainter& painter, int size, int count) {
    const double diameter = std::max(9.0, size * 0.62);
    const QRectF badge(size - diameter, size - diameter, diameter, diameter);
    // A gap around the badge keeps the lines from running into it.
    const double gap = std::max(1.0, size / 16.0);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(badge.adjusted(-gap, -gap, gap, gap));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(badgeColour);
    painter.drawEllipse(badge);

    const QString text = count > 9 ? QStringLiteral("9+") : QString::number(count);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(7, static_cast<int>(diameter * (text.size() > 1 ? 0.55 : 0.72))));
    painter.setFont(font);
    painter.setPen(badgeText);
    painter.drawText(badge, Qt::AlignCenter, text);
}

// Paints the drawing at whatever size is asked for, and names the themed icon.
class TrayIconEngine : public QIconEngine {
  public:
    TrayIconEngine(bool dark, int count) : dark_(dark), count_(count) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0)
            return;
        const QRect square(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawImage(square, draw(side, dark_, count_));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return side > 0 ? QPixmap::fromImage(draw(side, dark_, count_)) : QPixmap();
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : traySizes)
            sizes.append(QSize(side, side));
        return sizes;
    }
    QString iconName() override { return count_ >= 1 ? QString() : symbolicName(); }
    QString key() const override { return QStringLiteral("hollowmere-tray"); }
    QIconEngine* clone() const override { return new TrayIconEngine(dark_, count_); }

  private:
    bool dark_;
    int count_;
};

} // namespace

QImage draw(int size, bool dark, int count) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.save();
    painter.scale(size / grid, size / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent(dark));
    painter.drawRoundedRect(QRectF(0, 0, grid, grid), 3.5, 3.5);
    // The clipboard inset in the tile, its clip reaching the tile's top.
    painter.translate(grid / 2, grid / 2);
    painter.scale(0.8, 0.8);
    painter.translate(-grid / 2, -grid / 2 + 1);
    drawClipboard(painter, glyphColour);
    painter.restore();
    if (count >= 1)
        drawBadge(painter, size, count);
    return image;
}

QIcon icon(bool dark, int count) {
    return QIcon(new TrayIconEngine(dark, count));
}

QString symbolicName() {
    return AppIdentity::applicationId() + QStringLiteral("-symbolic");
}

} // namespace hollowmere::TrayIcon
