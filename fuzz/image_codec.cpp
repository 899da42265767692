// The image codec on arbitrary bytes: whatever a clipboard owner sends must be refused or
// decoded, never crash or hang; what comes out must be a PNG (or JPEG) of the promised size.

#include "FuzzCheck.hpp"

#include "core/analysis/ImageCodec.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace hollowmere;

namespace {

constexpr std::int64_t thumbnailSide = 48;
constexpr std::int64_t lowResSide = 64;

// A 1 x 1 BMP: it goes through the general-purpose decoder, whose first use loads its modules.
const Bytes tinyBMP = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40,  0, 0, 0, 1, 0,
                       0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,   0, 0, 0, 0, 0,
                       0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 255, 0, 0, 0};

} // namespace

// One-time set-up is not the input's cost: start the decoders before the first input is timed,
// and keep the library's warnings about broken input off the output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VIPS_WARNING", "0", 1);
    FUZZ_CHECK(ImageCodec::info(tinyBMP) == (ImageCodec::Info{1, 1}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);

    const auto info = ImageCodec::info(bytes);
    if (info) {
        FUZZ_CHECK(info->width > 0 && info->height > 0);
    }

    if (const auto png = ImageCodec::pngData(bytes)) {
        FUZZ_CHECK(info.has_value());
        const auto pngInfo = ImageCodec::info(*png);
        FUZZ_CHECK(pngInfo.has_value());
        FUZZ_CHECK(*pngInfo == *info);
    }

    if (const auto thumb = ImageCodec::thumbnail(bytes, thumbnailSide)) {
        FUZZ_CHECK(info.has_value());
        const auto thumbInfo = ImageCodec::info(*thumb);
        FUZZ_CHECK(thumbInfo.has_value());
        FUZZ_CHECK(std::max(thumbInfo->width, thumbInfo->height) <= thumbnailSide);
    }

    if (const auto low = ImageCodec::lowRes(bytes, lowResSide)) {
        FUZZ_CHECK(info.has_value());
        FUZZ_CHECK(low->size() < bytes.size());
        const auto lowInfo = ImageCodec::info(*low);
        FUZZ_CHECK(lowInfo.has_value());
        FUZZ_CHECK(std::max(lowInfo->width, lowInfo->height) <= lowResSide);
    }
    return 0;
}
