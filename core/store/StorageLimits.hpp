#pragma once

#include <cstdint>
#include <optional>

namespace hollowmere {

// Bounds of the history applied by trimming; an absent bound does not limit.
struct StorageLimits {
    std::optional<std::int64_t> maxBytes;
    std::optional<std::int64_t> maxAgeSeconds;

    static StorageLimits unlimited() { return StorageLimits{}; }

    bool operator==(const StorageLimits&) const = default;
};

} // namespace hollowmere
