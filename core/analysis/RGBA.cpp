#include "core/analysis/RGBA.hpp"

#include "core/HashCombine.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace hollowmere {

namespace {

// Parsed colours lie in 0...1; a hand-made value outside it is clamped rather than printed as
// a wrapped or negative byte.
int channelByte(double value) {
    if (!(value > 0)) {
        return 0;
    }
    const double scaled = std::round(value * 255);
    return scaled >= 255 ? 255 : static_cast<int>(scaled);
}

// Two decimals without a trailing zero run (0.50 -> 0.5, 0.00 -> 0). Formatted with to_chars so
// the process locale cannot turn the point into a comma.
std::string alphaText(double alpha) {
    char buffer[512]; // room for any double in fixed notation
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, alpha, std::chars_format::fixed, 2);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    const auto lastNonZero = text.find_last_not_of('0');
    if (lastNonZero != text.size() - 1) {
        text.erase(lastNonZero + 1);
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

} // namespace

std::string RGBA::hexString() const {
    char buffer[16];
    if (a < 1) {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", channelByte(r), channelByte(g),
                      channelByte(b), channelByte(a));
    } else {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", channelByte(r), channelByte(g),
                      channelByte(b));
    }
    return buffer;
}

std::string RGBA::rgbString() const {
    const std::string rgb = std::to_string(channelByte(r)) + ", " + std::to_string(channelByte(g)) +
                            ", " + std::to_string(channelByte(b));
    if (a < 1) {
        return "rgba(" + rgb + ", " + alphaText(a) + ")";
    }
    return "rgb(" + rgb + ")";
}

} // namespace hollowmere

std::size_t std::hash<hollowmere::RGBA>::operator()(const hollowmere::RGBA& c) const noexcept {
    std::size_t seed = 0;
    hollowmere::hashCombineValue(seed, c.r);
    hollowmere::hashCombineValue(seed, c.g);
    hollowmere::hashCombineValue(seed, c.b);
    hollowmere::hashCombineValue(seed, c.a);
    return seed;
}
