#pragma once

#include "core/Bytes.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace hollowmere::ImageCodec {

struct Info {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Info&) const = default;
};

// Pixel size of the first image as stored (no orientation applied).
std::optional<Info> info(const Bytes& data);
// The first image re-encoded as PNG at full size.
std::optional<Bytes> pngData(const Bytes& data);
// An upright 8-bit PNG whose longer side is at most maxPixel (never enlarged).
std::optional<Bytes> thumbnail(const Bytes& data, std::int64_t maxPixel);
// JPEG (opaque) or PNG (with alpha) scaled to maxPixel; absent unless strictly smaller.
std::optional<Bytes> lowRes(const Bytes& data, std::int64_t maxPixel);
// A file's picture as an upright 8-bit PNG whose longer side is at most maxPixel (never
// enlarged): images in the formats the clipboard carries, SVG, and the first page of a PDF.
// Other files, and a file still being decoded at `deadline`, give nothing.
std::optional<Bytes> fileThumbnail(const std::filesystem::path& file, std::int64_t maxPixel,
                                   std::chrono::steady_clock::time_point deadline);
// Whether data begins with FF D8 FF.
bool isJPEG(const Bytes& data);

} // namespace hollowmere::ImageCodec
