#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace hollowmere {

// How the search box matches: the panel cycles through these in this order.
enum class SearchMode : int { fuzzy = 0, words = 1, regex = 2, caseSensitive = 3 };

inline constexpr std::array<SearchMode, 4> allSearchModes{
    SearchMode::fuzzy, SearchMode::words, SearchMode::regex, SearchMode::caseSensitive};

inline constexpr int rawValue(SearchMode mode) {
    return static_cast<int>(mode);
}

// Absent for any raw value other than 0 to 3.
inline constexpr std::optional<SearchMode> searchModeFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(allSearchModes.size())) {
        return std::nullopt;
    }
    return static_cast<SearchMode>(raw);
}

// The short sign shown in the mode badge.
inline constexpr std::string_view glyph(SearchMode mode) {
    switch (mode) {
    case SearchMode::fuzzy:
        return "\u2248";
    case SearchMode::words:
        return "ab";
    case SearchMode::regex:
        return ".*";
    case SearchMode::caseSensitive:
        return "Aa";
    }
    return {};
}

inline constexpr std::string_view label(SearchMode mode) {
    switch (mode) {
    case SearchMode::fuzzy:
        return "Fuzzy";
    case SearchMode::words:
        return "Whole words";
    case SearchMode::regex:
        return "Regex";
    case SearchMode::caseSensitive:
        return "Case sensitive";
    }
    return {};
}

inline constexpr SearchMode next(SearchMode mode) {
    return static_cast<SearchMode>((rawValue(mode) + 1) % 4);
}

inline constexpr SearchMode previous(SearchMode mode) {
    return static_cast<SearchMode>((rawValue(mode) + 3) % 4);
}

} // namespace hollowmere
