#pragma once

#include "core/Bytes.hpp"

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
// The first page of a PDF file as a PNG whose longer side is at most maxPixel; absent when the
// file is no PDF or no PDF loader is installed.
std::optional<Bytes> pdfFirstPage(const std::filesystem::path& file, std::int64_t maxPixel);
// Whether data begins with FF D8 FF.
bool isJPEG(const Bytes& data);

} // namespace hollowmere::ImageCodec
