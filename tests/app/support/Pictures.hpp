#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace hollowmere::test {

// A picture of one colour as a file in `format` ("PNG", "JPEG", ...) holds it: what a clipboard
// owner, a web server or the disk hands over.
inline QByteArray encodedPicture(QSize size, QColor colour = Qt::darkCyan,
                                 const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

} // namespace hollowmere::test
