#pragma once

#include <cstdint>
#include <optional>

namespace hollowmere {

enum class ClipKind : std::int64_t { text = 0, image = 1, file = 2 };

// Absent for any raw value other than 0, 1 and 2.
inline std::optional<ClipKind> clipKindFromRaw(std::int64_t raw) {
    switch (raw) {
    case 0: return ClipKind::text;
    case 1: return ClipKind::image;
    case 2: return ClipKind::file;
    default: return std::nullopt;
    }
}

// How the store reads a kind column back: unknown values are text.
inline ClipKind clipKindFromColumn(std::int64_t raw) {
    return clipKindFromRaw(raw).value_or(ClipKind::text);
}

inline std::int64_t rawValue(ClipKind kind) { return static_cast<std::int64_t>(kind); }

} // namespace hollowmere
