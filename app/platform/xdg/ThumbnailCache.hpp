#pragma once

#include <QImage>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace hollowmere {

// The thumbnail cache desktops share ($XDG_CACHE_HOME/thumbnails), as freedesktop.org's Thumbnail
// Managing Standard lays it out: one PNG per file and size, named by the MD5 of the file's
// URI, valid while its Thumb::URI and Thumb::MTime match the file. What is stored here is what
// file managers show, and what they store is used here. Any thread.
class ThumbnailCache {
  public:
    // The size folders, smallest first, and the longest side of their thumbnails.
    enum class Size { normal, large, xLarge, xxLarge };
    static int pixels(Size size);

    // $XDG_CACHE_HOME/thumbnails.
    static std::filesystem::path root();
    // The file's URI as thumbnails name it (file://, percent-encoded).
    static QString uri(const std::filesystem::path& file);
    // Where the thumbnail of `file` in `size` is kept.
    static std::filesystem::path location(const std::filesystem::path& file, Size size);

    // The smallest thumbnail of the file as it is now, absent when none is valid.
    static std::optional<QImage> find(const std::filesystem::path& file);

    // Keeps `image` (at most `pixels(size)` on its longer side) as the thumbnail of the file as
    // it was when `modified` (seconds since 1970) was read: a PNG with the file's URI, time,
    // size and type, readable by its owner alone, written to a temporary file and renamed into
    // place so that no reader ever sees half of it. False when it could not be stored.
    static bool store(const std::filesystem::path& file, std::int64_t modified,
                      std::int64_t byteSize, const QString& mimeType, const QImage& image,
                      Size size = Size::normal);
};

} // namespace hollowmere
