#include "app/icons/FaviconImage.hpp"

#include <QBuffer>
#include <QImageReader>

namespace hollowmere {

namespace {

// Icon files hold one picture per size; the largest stretches down best.
QImage largestImage(QImageReader& reader) {
    const int count = reader.imageCount();
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        const qint64 area = qint64(size.width()) * size.height();
        if (size.isValid() && area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    if (best < 0 || !reader.jumpToImage(best))
        return {};
    return reader.read();
}

} // namespace

std::optional<FaviconImage> FaviconImage::fromData(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    QImage decoded;
    if (format == "svg" || format == "svgz") {
        // Drawn straight at the final size: vector icons stay sharp.
        const QSize natural = reader.size();
        if (natural.isEmpty())
            return std::nullopt;
        reader.setScaledSize(QSize(side, side));
        decoded = reader.read();
    } else if (format == "ico" || format == "cur" || format == "icns") {
        decoded = largestImage(reader);
    } else {
        decoded = reader.read();
    }
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0)
        return std::nullopt;

    FaviconImage icon;
    icon.image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    QBuffer out(&icon.png);
    out.open(QIODevice::WriteOnly);
    if (icon.image.isNull() || !icon.image.save(&out, "PNG"))
        return std::nullopt;
    return icon;
}

} // namespace hollowmere
