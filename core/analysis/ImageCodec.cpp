#include "core/analysis/ImageCodec.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace hollowmere::ImageCodec {

namespace {

// Images above this are refused before any pixel is decoded: a few kilobytes of compressed
// data can declare gigapixels, and a clipboard image comes from any application.
constexpr std::int64_t kMaxPixels = 100'000'000;
// The largest box the thumbnail operation accepts.
constexpr std::int64_t kMaxThumbnailSide = 10'000'000;
constexpr int kLowResJPEGQuality = 60;

bool vipsReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = VIPS_INIT("hollowmere") == 0;
        // The operation cache would keep decoded images alive, and it keys loads from memory by
        // the buffer's address, which a later call may reuse for other bytes.
        vips_cache_set_max(0);
        vips_error_clear();
    });
    return ready;
}

struct ImageUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

// vips keeps one process-wide error text; nothing here reads it, so it must not pile up.
struct ClearVipsErrors {
    ~ClearVipsErrors() { vips_error_clear(); }
};

// Only the formats a clipboard carries, through decoders fit for untrusted bytes. BMP has no
// decoder of its own and goes through the general-purpose one, admitted for that format only.
bool hasTrustedLoader(const Bytes& data) {
    if (data.empty()) {
        return false;
    }
    const char* found = vips_foreign_find_load_buffer(data.data(), data.size());
    if (found == nullptr) {
        return false;
    }
    const std::string_view loader(found);
    static constexpr std::string_view trusted[] = {
        "VipsForeignLoadPngBuffer",  "VipsForeignLoadJpegBuffer", "VipsForeignLoadTiffBuffer",
        "VipsForeignLoadHeifBuffer", "VipsForeignLoadWebpBuffer", "VipsForeignLoadNsgifBuffer",
    };
    if (std::find(std::begin(trusted), std::end(trusted), loader) != std::end(trusted)) {
        return true;
    }
    return loader == "VipsForeignLoadMagickBuffer" && data.size() >= 2 && data[0] == 'B' &&
           data[1] == 'M';
}

// Opens the first image; only the header is read until pixels are asked for. `data` must outlive
// the image.
Image open(const Bytes& data, VipsAccess access) {
    if (!vipsReady() || !hasTrustedLoader(data)) {
        return nullptr;
    }
    return Image(vips_image_new_from_buffer(data.data(), data.size(), "", "access", access,
                                            "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
}

bool decodable(const VipsImage* image) {
    const std::int64_t width = vips_image_get_width(image);
    const std::int64_t height = vips_image_get_height(image);
    return width > 0 && height > 0 && width * height <= kMaxPixels;
}

std::optional<Bytes> take(void* buffer, std::size_t length) {
    if (buffer == nullptr) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    Bytes out(bytes, bytes + length);
    g_free(buffer);
    return out;
}

std::optional<Bytes> encodePNG(VipsImage* image, bool strip) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_pngsave_buffer(image, &buffer, &length, "strip", strip, nullptr) != 0) {
        g_free(buffer);
        return std::nullopt;
    }
    return take(buffer, length);
}

std::optional<Bytes> encodeJPEG(VipsImage* image, int quality) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, "strip", TRUE, nullptr) != 0) {
        g_free(buffer);
        return std::nullopt;
    }
    return take(buffer, length);
}

// An upright image whose longer side is at most maxPixel, made from the full image.
Image makeThumbnail(const Bytes& data, std::int64_t maxPixel) {
    if (maxPixel < 1) {
        return nullptr;
    }
    const Image header = open(data, VIPS_ACCESS_SEQUENTIAL);
    if (!header || !decodable(header.get())) {
        return nullptr;
    }
    const int side = static_cast<int>(std::min(maxPixel, kMaxThumbnailSide));
    VipsImage* out = nullptr;
    // The operation only reads the buffer.
    void* bytes = const_cast<std::uint8_t*>(data.data());
    // The loader's strictness goes in its option string: a "fail_on" argument of the operation
    // itself does not reach the loader, and truncated input would come out padded with grey.
    if (vips_thumbnail_buffer(bytes, data.size(), &out, side, "height", side, "size",
                              VIPS_SIZE_DOWN, "option_string", "fail_on=error", nullptr) != 0) {
        return nullptr;
    }
    return Image(out);
}

// Deeper images (16-bit, float) become 8 bits per sample, scaled rather than clipped.
Image toEightBit(Image image) {
    if (!image || vips_image_get_format(image.get()) == VIPS_FORMAT_UCHAR) {
        return image;
    }
    const VipsInterpretation interpretation = vips_image_guess_interpretation(image.get());
    const bool grey =
        interpretation == VIPS_INTERPRETATION_GREY16 || interpretation == VIPS_INTERPRETATION_B_W;
    if (vips_colourspace_issupported(image.get())) {
        VipsImage* out = nullptr;
        if (vips_colourspace(image.get(), &out,
                             grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                             nullptr) != 0) {
            return nullptr;
        }
        image.reset(out);
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        VipsImage* out = nullptr;
        if (vips_cast(image.get(), &out, VIPS_FORMAT_UCHAR, "shift", TRUE, nullptr) != 0) {
            return nullptr;
        }
        image.reset(out);
    }
    return image;
}

} // namespace

std::optional<Info> info(const Bytes& data) {
    const ClearVipsErrors clear;
    const Image image = open(data, VIPS_ACCESS_SEQUENTIAL);
    if (!image) {
        return std::nullopt;
    }
    const Info result{vips_image_get_width(image.get()), vips_image_get_height(image.get())};
    if (result.width < 1 || result.height < 1) {
        return std::nullopt;
    }
    return result;
}

std::optional<Bytes> pngData(const Bytes& data) {
    const ClearVipsErrors clear;
    const Image image = open(data, VIPS_ACCESS_SEQUENTIAL);
    if (!image || !decodable(image.get())) {
        return std::nullopt;
    }
    return encodePNG(image.get(), false);
}

std::optional<Bytes> thumbnail(const Bytes& data, std::int64_t maxPixel) {
    const ClearVipsErrors clear;
    const Image image = toEightBit(makeThumbnail(data, maxPixel));
    if (!image) {
        return std::nullopt;
    }
    return encodePNG(image.get(), true);
}

std::optional<Bytes> lowRes(const Bytes& data, std::int64_t maxPixel) {
    const ClearVipsErrors clear;
    Image scaled = makeThumbnail(data, maxPixel);
    if (!scaled) {
        return std::nullopt;
    }
    const bool opaque = !vips_image_hasalpha(scaled.get());
    const Image image = toEightBit(std::move(scaled));
    if (!image) {
        return std::nullopt;
    }
    auto encoded =
        opaque ? encodeJPEG(image.get(), kLowResJPEGQuality) : encodePNG(image.get(), true);
    if (!encoded || encoded->size() >= data.size()) {
        return std::nullopt;
    }
    return encoded;
}

std::optional<Bytes> pdfFirstPage(const std::filesystem::path& file, std::int64_t maxPixel) {
    const ClearVipsErrors clear;
    if (!vipsReady() || maxPixel < 1) {
        return std::nullopt;
    }
    // Only a PDF loader: the file is the user's, but the preview is no place to try every
    // format the library knows.
    const char* loader = vips_foreign_find_load(file.c_str());
    if (loader == nullptr || !std::string_view(loader).starts_with("VipsForeignLoadPdf")) {
        return std::nullopt;
    }
    const int side = static_cast<int>(std::min(maxPixel, kMaxThumbnailSide));
    VipsImage* out = nullptr;
    // The first page (the loader's default), drawn at the size asked for, larger than its
    // nominal size too: it is vector art.
    if (vips_thumbnail(file.c_str(), &out, side, "height", side, "size", VIPS_SIZE_BOTH,
                       nullptr) != 0) {
        return std::nullopt;
    }
    const Image image = toEightBit(Image(out));
    if (!image) {
        return std::nullopt;
    }
    return encodePNG(image.get(), true);
}

bool isJPEG(const Bytes& data) {
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

} // namespace hollowmere::ImageCodec
