/*
 * Encodes the image as PNG into an in-memory buffer and copies it into Bytes; null images and
 * failed saves give nothing.
 */
#include "app/platform/PngBytes.hpp"

#include <QBuffer>
#include <QImage>

namespace hollowmere {

std::optional<Bytes> pngBytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return Bytes(png.begin(), png.end());
}

} // namespace hollowmere
