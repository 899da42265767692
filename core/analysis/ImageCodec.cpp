#include "core/analysis/ImageCodec.hpp"

#include <vips/vips.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace hollowmere::ImageCodec {

namespace {

// Images above this are refused before any pixel is decoded: a few kilobytes of compressed
// data can declare gigapixels, and a clipboard image comes from any application.
constexpr std::int64_t kMaxPixels = 100'000'000;
// The largest box the thumbnail operation accepts.
constexpr std::int64_t kMaxThumbnailSide = 10'000'000;
constexpr int kLowResJPEGQuality = 60;

// libvips records where it is installed in the environment (VIPSHOME) the first time it
// starts, and it starts on whichever thread first handles an image. Changing the environment
// while another thread reads it (Qt and glib read it at any time) crashes the reader, so the
// prefix is recorded here, before main, while the process has one thread; libvips then leaves
// the environment alone.
[[maybe_unused]] const bool vipsPrefixRecorded = [] {
    if (g_getenv("VIPSHOME") == nullptr) {
        vips_guess_prefix("hollowmere", "VIPSHOME");
    }
    return true;
}();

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

struct SourceUnref {
    void operator()(VipsSource* source) const { g_object_unref(source); }
};
using Source = std::unique_ptr<VipsSource, SourceUnref>;

// Files go through the same decoders, and those for the two document formats desktops show a
// page of.
bool hasTrustedLoader(VipsSource* source) {
    const char* found = vips_foreign_find_load_source(source);
    if (found == nullptr) {
        return false;
    }
    static constexpr std::string_view trusted[] = {
        "VipsForeignLoadPngSource",  "VipsForeignLoadJpegSource", "VipsForeignLoadTiffSource",
        "VipsForeignLoadHeifSource", "VipsForeignLoadWebpSource", "VipsForeignLoadNsgifSource",
        "VipsForeignLoadPdfSource",  "VipsForeignLoadSvgSource",
    };
    return std::find(std::begin(trusted), std::end(trusted), std::string_view(found)) !=
           std::end(trusted);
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

std::optional<Bytes> fileThumbnail(const std::filesystem::path& file, std::int64_t maxPixel,
                                   std::chrono::steady_clock::time_point deadline) {
    const ClearVipsErrors clear;
    if (maxPixel < 1 || !vipsReady() || std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
    }
    // Only a regular file, checked on the descriptor that is read: opening a named pipe without
    // O_NONBLOCK waits for a writer that may never come, and a device may never end.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return std::nullopt;
    }
    const struct CloseDescriptor {
        int fd;
        ~CloseDescriptor() { ::close(fd); }
    } closeDescriptor{descriptor};
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return std::nullopt;
    }
    // A source, not a file name: vips would read options out of brackets in the name. vips reads
    // a duplicate of the descriptor, so ours may close with the function.
    const Source source(vips_source_new_from_descriptor(descriptor));
    if (!source || !hasTrustedLoader(source.get())) {
        return std::nullopt;
    }
    const int side = static_cast<int>(std::min(maxPixel, kMaxThumbnailSide));
    // Decoded line by line, so a large file costs time rather than memory.
    Image in(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                        "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
    if (!in) {
        return std::nullopt;
    }
    // A JPEG decodes at 1/2, 1/4 or 1/8 of its size for a fraction of the time.
    if (std::string_view(vips_foreign_find_load_source(source.get())) ==
        "VipsForeignLoadJpegSource") {
        const int smaller =
            std::min(vips_image_get_width(in.get()), vips_image_get_height(in.get()));
        int shrink = 1;
        while (shrink < 8 && smaller / (shrink * 2) >= side) {
            shrink *= 2;
        }
        if (shrink > 1) {
            in.reset(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                                "fail_on", VIPS_FAIL_ON_ERROR, "shrink", shrink,
                                                nullptr));
            if (!in) {
                return std::nullopt;
            }
        }
    }
    VipsImage* out = nullptr;
    if (vips_thumbnail_image(in.get(), &out, side, "height", side, "size", VIPS_SIZE_DOWN,
                             nullptr) != 0) {
        return std::nullopt;
    }
    const Image image = toEightBit(Image(out));
    if (!image) {
        return std::nullopt;
    }

    // Killing the decoded image stops every computation that still reads from it.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool killed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_until(lock, deadline, [&] { return finished; })) {
            killed = true;
            vips_image_set_kill(in.get(), TRUE);
        }
    });
    auto png = encodePNG(image.get(), true);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    // A killed computation may still write an image, made of what was decoded in time.
    return killed ? std::nullopt : png;
}

bool isJPEG(const Bytes& data) {
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

} // namespace hollowmere::ImageCodec
