#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace hollowmere {

// A website icon as it is kept: any image Qt can read, stretched to 64 x 64.
struct FaviconImage {
    static constexpr int side = 64;

    QImage image; // 64 x 64, ARGB32
    QByteArray png;

    // The icon in `data`: PNG, ICO (its largest image), JPEG, GIF, BMP, WebP or SVG, told by
    // its first bytes and decoded by that format's reader only; absent for anything else, for a
    // picture of more than 4096 x 4096 pixels, and when it does not decode to a non-empty image.
    // Any thread.
    static std::optional<FaviconImage> fromData(const QByteArray& data);
};

} // namespace hollowmere
