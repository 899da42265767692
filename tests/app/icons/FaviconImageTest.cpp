/*
 * Checks FaviconImage::fromData, which turns downloaded bytes into a 64 by 64 image together with
 * its PNG encoding. Helpers encode solid-colour pictures through Qt's image writers. Another
 * helper joins single-image ICO files into one multi-image file, so a test can see which image is
 * picked. Readable icon formats are stretched to fill the square, while empty, non-image,
 * zero-sized, truncated and non-icon data give nullopt.
 */
#include "app/icons/FaviconImage.hpp"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// Encodes into memory through QImageWriter. A failed write is recorded as a test failure, but the
// helper still returns whatever bytes were written.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return data;
}

QImage filled(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// One ICO file holding each image of single-image ICO files, in order.
QByteArray joinIcons(const std::vector<QByteArray>& icons) {
    // An ICO file starts with a 6 byte header and one 16 byte record per image. The type field at
    // offset 2 is 1 for icons, and the image count goes at offset 4.
    constexpr int header = 6, entry = 16;
    QByteArray directory(header, '\0');
    qToLittleEndian<quint16>(1, directory.data() + 2);
    qToLittleEndian<quint16>(static_cast<quint16>(icons.size()), directory.data() + 4);
    QByteArray images;
    // Image data starts after all the records. For three icons the first offset is 6 + 16 × 3 =
    // 54, and each image's size moves it on.
    quint32 offset = header + entry * static_cast<quint32>(icons.size());
    for (const QByteArray& icon : icons) {
        // Each source holds exactly one record, copied whole except its data offset at byte 12,
        // which is rewritten for the joined layout.
        QByteArray record = icon.mid(header, entry);
        const QByteArray image = icon.mid(header + entry);
        qToLittleEndian<quint32>(offset, record.data() + 12);
        directory += record;
        images += image;
        offset += static_cast<quint32>(image.size());
    }
    return directory + images;
}

TEST(FaviconImage, StretchesEveryReadableFormatTo64) {
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20">
        <rect width="10" height="20" fill="#0000ff"/></svg>)";
    const QByteArray ico =
        joinIcons({encode(filled(16, 16, Qt::red), "ico"), encode(filled(32, 32, Qt::blue), "ico"),
                   encode(filled(24, 24, Qt::green), "ico")});
    struct Case {
        const char* name;
        QByteArray data;
        QColor middle;
    };
    // The ICO holds 16, 32 and 24 pixel images, so blue shows that the largest is picked, not the
    // first or the last. The SVG and the 40 by 10 BMP are not square, so the corner checks below
    // test stretching.
    const std::vector<Case> cases = {
        {"PNG", encode(filled(16, 16, Qt::red), "PNG"), Qt::red},
        {"ICO: its largest image", ico, Qt::blue},
        {"SVG", svg, Qt::blue},
        {"BMP, wide", encode(filled(40, 10, Qt::green), "BMP"), Qt::green},
    };
    for (const Case& c : cases) {
        const auto icon = FaviconImage::fromData(c.data);
        ASSERT_TRUE(icon) << c.name;
        EXPECT_EQ(icon->image.size(), QSize(64, 64)) << c.name;
        EXPECT_EQ(icon->image.pixelColor(32, 32), c.middle) << c.name;
        // Stretched, not fitted: the corners are covered too.
        EXPECT_EQ(icon->image.pixelColor(0, 0).alpha(), 255) << c.name;
        EXPECT_EQ(icon->image.pixelColor(63, 63).alpha(), 255) << c.name;
        QImage stored;
        // The png bytes must decode back to the same 64 by 64 size.
        ASSERT_TRUE(stored.loadFromData(icon->png, "PNG")) << c.name;
        EXPECT_EQ(stored.size(), QSize(64, 64)) << c.name;
    }
}

TEST(FaviconImage, RefusesWhatIsNoPicture) {
    // Empty bytes, an HTML page, an SVG of zero size and a PNG cut after 40 bytes all give
    // nothing.
    for (const QByteArray& data :
         {QByteArray(), QByteArray("<html><body>Not found</body></html>"),
          QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"/>)"),
          encode(filled(16, 16, Qt::red), "PNG").left(40)})
        EXPECT_EQ(FaviconImage::fromData(data), std::nullopt) << data.toStdString();
}

TEST(FaviconImage, OnlyIconFormatsReachADecoder) {
    // Formats an installed image plug-in reads, but no icon is: a web server must not be able
    // to reach those decoders.
    for (const char* format : {"PPM", "PGM", "XPM", "XBM"}) {
        const QByteArray data = encode(filled(16, 16, Qt::red), format);
        // Proves that each format has a reader here, so nullopt shows that fromData refused it and
        // not that a plug-in is missing.
        ASSERT_FALSE(QImage::fromData(data).isNull()) << format << " is readable here";
        EXPECT_EQ(FaviconImage::fromData(data), std::nullopt) << format;
    }
}

} // namespace
} // namespace hollowmere
