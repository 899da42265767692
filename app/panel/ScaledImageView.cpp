/*
 * Shows one image centred, shrunk to fit the contents rectangle with proportions kept. paintEvent
 * caches a smoothly scaled pixmap in device pixels, redone only when that size or the pixel ratio
 * changes.
 */
#include "app/panel/ScaledImageView.hpp"

#include <QPainter>

namespace hollowmere {

ScaledImageView::ScaledImageView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(1, 1);
}

void ScaledImageView::setImage(const QImage& image) {
    image_ = image;
    // Dropping the cached pixmap forces a rescale even at an unchanged size.
    scaled_ = {};
    update();
}

void ScaledImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    const QRect area = contentsRect();
    QSizeF size = image_.size();
    // For example an 800×600 image in a 400×400 area becomes 400×300; smaller images keep their
    // size.
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(QSizeF(area.size()), Qt::KeepAspectRatio);
    const qreal ratio = devicePixelRatioF();
    const QSize device = (size * ratio).toSize();
    if (device.isEmpty())
        return;
    if (scaled_.size() != device || scaled_.devicePixelRatio() != ratio) {
        scaled_ = QPixmap::fromImage(
            image_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaled_.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    const QPointF origin(area.x() + (area.width() - size.width()) / 2,
                         area.y() + (area.height() - size.height()) / 2);
    painter.drawPixmap(origin, scaled_);
}

} // namespace hollowmere
