#include "core/analysis/ImageCodec.hpp"

#include <vips/vips.h>

#include <dlfcn.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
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
// prefix it would record is set here, before main, while the process has one thread; libvips
// then leaves the environment alone.
[[maybe_unused]] const bool vipsPrefixRecorded = [] {
    if (g_getenv("VIPSHOME") == nullptr) {
        g_setenv("VIPSHOME", HM_VIPS_PREFIX, TRUE);
    }
    return true;
}();

// libvips is loaded on first use rather than linked: with the hundred libraries it brings it
// adds tens of milliseconds to every start, and most runs of the command line handle no image.
struct Vips {
    decltype(&::vips_cache_set_max) cache_set_max = nullptr;
    decltype(&::vips_cast) cast = nullptr;
    decltype(&::vips_colourspace) colourspace = nullptr;
    decltype(&::vips_colourspace_issupported) colourspace_issupported = nullptr;
    decltype(&::vips_error_clear) error_clear = nullptr;
    decltype(&::vips_foreign_find_load_buffer) foreign_find_load_buffer = nullptr;
    decltype(&::vips_foreign_find_load_source) foreign_find_load_source = nullptr;
    decltype(&::vips_image_get_format) image_get_format = nullptr;
    decltype(&::vips_image_get_height) image_get_height = nullptr;
    decltype(&::vips_image_get_width) image_get_width = nullptr;
    decltype(&::vips_image_guess_interpretation) image_guess_interpretation = nullptr;
    decltype(&::vips_image_hasalpha) image_hasalpha = nullptr;
    decltype(&::vips_image_new_from_buffer) image_new_from_buffer = nullptr;
    decltype(&::vips_image_new_from_source) image_new_from_source = nullptr;
    decltype(&::vips_image_set_kill) image_set_kill = nullptr;
    decltype(&::vips_init) init = nullptr;
    decltype(&::vips_jpegsave_buffer) jpegsave_buffer = nullptr;
    decltype(&::vips_pngsave_buffer) pngsave_buffer = nullptr;
    decltype(&::vips_source_new_from_descriptor) source_new_from_descriptor = nullptr;
    decltype(&::vips_thumbnail_buffer) thumbnail_buffer = nullptr;
    decltype(&::vips_thumbnail_image) thumbnail_image = nullptr;
    decltype(&::vips_version) version = nullptr;
};

std::atomic<const Vips*> loadedVips{nullptr};

// The library, loaded and started; absent when it cannot be (images are then refused).
const Vips* vipsReady() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library name carries its ABI version, the one these declarations are for.
        const std::string name =
            "libvips.so." + std::to_string(VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE);
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return;
        }
        static Vips api;
        const auto found = [&](auto& function, const char* symbol) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(handle, symbol));
            return function != nullptr;
        };
        const bool complete =
            found(api.cache_set_max, "vips_cache_set_max") && found(api.cast, "vips_cast") &&
            found(api.colourspace, "vips_colourspace") &&
            found(api.colourspace_issupported, "vips_colourspace_issupported") &&
            found(api.error_clear, "vips_error_clear") &&
            found(api.foreign_find_load_buffer, "vips_foreign_find_load_buffer") &&
            found(api.foreign_find_load_source, "vips_foreign_find_load_source") &&
            found(api.image_get_format, "vips_image_get_format") &&
            found(api.image_get_height, "vips_image_get_height") &&
            found(api.image_get_width, "vips_image_get_width") &&
            found(api.image_guess_interpretation, "vips_image_guess_interpretation") &&
            found(api.image_hasalpha, "vips_image_hasalpha") &&
            found(api.image_new_from_buffer, "vips_image_new_from_buffer") &&
            found(api.image_new_from_source, "vips_image_new_from_source") &&
            found(api.image_set_kill, "vips_image_set_kill") && found(api.init, "vips_init") &&
            found(api.jpegsave_buffer, "vips_jpegsave_buffer") &&
            found(api.pngsave_buffer, "vips_pngsave_buffer") &&
            found(api.source_new_from_descriptor, "vips_source_new_from_descriptor") &&
            found(api.thumbnail_buffer, "vips_thumbnail_buffer") &&
            found(api.thumbnail_image, "vips_thumbnail_image") &&
            found(api.version, "vips_version") && true;
        if (!complete ||
            api.version(3) - api.version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE ||
            api.init("hollowmere") != 0) {
            return;
        }
        // The operation cache would keep decoded images alive, and it keys loads from memory by
        // the buffer's address, which a later call may reuse for other bytes.
        api.cache_set_max(0);
        api.error_clear();
        loadedVips.store(&api);
    });
    return loadedVips.load();
}

// The loaded library: only called once vipsReady() has answered.
const Vips& vips() {
    return *loadedVips.load();
}

struct ImageUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

// vips keeps one process-wide error text; nothing here reads it, so it must not pile up.
struct ClearVipsErrors {
    ~ClearVipsErrors() {
        if (const auto* api = loadedVips.load()) {
            api->error_clear();
        }
    }
};

// Only the formats a clipboard carries, through decoders fit for untrusted bytes. BMP has no
// decoder of its own and goes through the general-purpose one, admitted for that format only.
bool hasTrustedLoader(const Bytes& data) {
    if (data.empty()) {
        return false;
    }
    const char* found = vips().foreign_find_load_buffer(data.data(), data.size());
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
    const char* found = vips().foreign_find_load_source(source);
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
    return Image(vips().image_new_from_buffer(data.data(), data.size(), "", "access", access,
                                              "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
}

bool decodable(const VipsImage* image) {
    const std::int64_t width = vips().image_get_width(image);
    const std::int64_t height = vips().image_get_height(image);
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
    if (vips().pngsave_buffer(image, &buffer, &length, "strip", strip, nullptr) != 0) {
        g_free(buffer);
        return std::nullopt;
    }
    return take(buffer, length);
}

std::optional<Bytes> encodeJPEG(VipsImage* image, int quality) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips().jpegsave_buffer(image, &buffer, &length, "Q", quality, "strip", TRUE, nullptr) !=
        0) {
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
    if (vips().thumbnail_buffer(bytes, data.size(), &out, side, "height", side, "size",
                                VIPS_SIZE_DOWN, "option_string", "fail_on=error", nullptr) != 0) {
        return nullptr;
    }
    return Image(out);
}

// Deeper images (16-bit, float) become 8 bits per sample, scaled rather than clipped.
Image toEightBit(Image image) {
    if (!image || vips().image_get_format(image.get()) == VIPS_FORMAT_UCHAR) {
        return image;
    }
    const VipsInterpretation interpretation = vips().image_guess_interpretation(image.get());
    const bool grey =
        interpretation == VIPS_INTERPRETATION_GREY16 || interpretation == VIPS_INTERPRETATION_B_W;
    if (vips().colourspace_issupported(image.get())) {
        VipsImage* out = nullptr;
        if (vips().colourspace(image.get(), &out,
                               grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                               nullptr) != 0) {
            return nullptr;
        }
        image.reset(out);
    }
    if (vips().image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        VipsImage* out = nullptr;
        if (vips().cast(image.get(), &out, VIPS_FORMAT_UCHAR, "shift", TRUE, nullptr) != 0) {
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
    const Info result{vips().image_get_width(image.get()), vips().image_get_height(image.get())};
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
    const bool opaque = !vips().image_hasalpha(scaled.get());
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
    const Source source(vips().source_new_from_descriptor(descriptor));
    if (!source || !hasTrustedLoader(source.get())) {
        return std::nullopt;
    }
    const int side = static_cast<int>(std::min(maxPixel, kMaxThumbnailSide));
    // Decoded line by line, so a large file costs time rather than memory.
    Image in(vips().image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                          "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
    if (!in) {
        return std::nullopt;
    }
    // A JPEG decodes at 1/2, 1/4 or 1/8 of its size for a fraction of the time.
    if (std::string_view(vips().foreign_find_load_source(source.get())) ==
        "VipsForeignLoadJpegSource") {
        const int smaller =
            std::min(vips().image_get_width(in.get()), vips().image_get_height(in.get()));
        int shrink = 1;
        while (shrink < 8 && smaller / (shrink * 2) >= side) {
            shrink *= 2;
        }
        if (shrink > 1) {
            in.reset(vips().image_new_from_source(source.get(), "", "access",
                                                  VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                  VIPS_FAIL_ON_ERROR, "shrink", shrink, nullptr));
            if (!in) {
                return std::nullopt;
            }
        }
    }
    VipsImage* out = nullptr;
    if (vips().thumbnail_image(in.get(), &out, side, "height", side, "size", VIPS_SIZE_DOWN,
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
            vips().image_set_kill(in.get(), TRUE);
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
