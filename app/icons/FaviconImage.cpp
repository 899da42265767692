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

// A picture larger than this is no icon; it is refused before its pixels are decoded.
constexpr qint64 maxPixels = 4096LL * 4096;
constexpr int allocationLimitMB = 128;

// The format a body is, told by its first bytes, among those an icon may have. Anything else
// never reaches an image plug-in: a web server chooses these bytes.
QByteArray sniffFormat(const QByteArray& data) {
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith(QByteArray("\0\0\1\0", 4)))
        return "ico";
    if (data.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    if (data.startsWith("BM"))
        return "bmp";
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return "webp";
    QByteArray head = data.left(1024).trimmed();
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.mid(3).trimmed();
    if ((head.startsWith("<?xml") || head.startsWith("<svg") || head.startsWith("<!--")) &&
        head.contains("<svg"))
        return "svg";
    return {};
}

} // namespace

std::optional<FaviconImage> FaviconImage::fromData(const QByteArray& data) {
    const QByteArray format = sniffFormat(data);
    if (format.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(allocationLimitMB);
    const QSize announced = reader.size();
    if (announced.isValid() && qint64(announced.width()) * announced.height() > maxPixels)
        return std::nullopt;
    QImage decoded;
    if (format == "svg") {
        // Drawn straight at the final size: vector icons stay sharp.
        const QSize natural = reader.size();
        if (natural.isEmpty())
            return std::nullopt;
        reader.setScaledSize(QSize(side, side));
        decoded = reader.read();
    } else if (format == "ico") {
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
