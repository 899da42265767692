#pragma once

#include "core/analysis/RGBA.hpp"

#include <optional>
#include <string_view>

namespace hollowmere::ColorParser {

// The colour a text denotes: #hex (3, 4, 6 or 8 digits), rgb()/rgba() or hsl()/hsla().
std::optional<RGBA> parse(std::string_view text);

} // namespace hollowmere::ColorParser
