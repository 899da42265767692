#pragma once

#include <string>

namespace hollowmere {

// A colour with four components from 0 to 1.
struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // "#RRGGBB", or "#RRGGBBAA" when translucent.
    std::string hexString() const;
    // "rgb(r, g, b)", or "rgba(r, g, b, a)" when translucent.
    std::string rgbString() const;

    bool operator==(const RGBA&) const = default;
};

} // namespace hollowmere

template <> struct std::hash<hollowmere::RGBA> {
    std::size_t operator()(const hollowmere::RGBA& c) const noexcept;
};
