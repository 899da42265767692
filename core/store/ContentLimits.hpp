#pragma once

#include <cstdint>

// The largest contents the history takes in, whether copied or added from the command line.
namespace hollowmere::ContentLimits {

// Larger plain text (UTF-8 bytes) is not recorded at all.
inline constexpr std::int64_t textBytes = 50LL << 20;
// Larger rich-text or HTML forms are left out; the text is still recorded.
inline constexpr std::int64_t formBytes = 2LL << 20;
// Larger image data is not recorded.
inline constexpr std::int64_t imageBytes = 200LL << 20;

} // namespace hollowmere::ContentLimits
