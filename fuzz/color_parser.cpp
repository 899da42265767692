// Colour texts: any text either parses to a colour in range or is refused, and a colour
// printed back in either notation parses to the same colour.

#include "FuzzCheck.hpp"

#include "core/analysis/ColorParser.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

using namespace hollowmere;

namespace {

bool inUnitRange(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto colour = ColorParser::parse(text);
    if (!colour) {
        return 0;
    }
    FUZZ_CHECK(inUnitRange(colour->r) && inUnitRange(colour->g) && inUnitRange(colour->b) &&
               inUnitRange(colour->a));

    // Hex keeps whole bytes, so it round-trips exactly.
    const std::string hex = colour->hexString();
    const auto fromHex = ColorParser::parse(hex);
    FUZZ_CHECK(fromHex.has_value());
    FUZZ_CHECK(fromHex->hexString() == hex);

    // The functional form rounds alpha to two decimals: the channels must survive unchanged,
    // alpha within that rounding.
    const std::string rgb = colour->rgbString();
    const auto fromRGB = ColorParser::parse(rgb);
    FUZZ_CHECK(fromRGB.has_value());
    FUZZ_CHECK(fromRGB->hexString().substr(0, 7) == hex.substr(0, 7));
    FUZZ_CHECK(std::fabs(fromRGB->a - colour->a) <= 0.005 + 1e-9);
    return 0;
}
