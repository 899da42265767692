#pragma once

#include "core/HashCombine.hpp"

#include <cstdint>

namespace hollowmere {

// Keyset position of a row in recency order (last_used_at DESC, id DESC).
struct PageCursor {
    std::int64_t lastUsedAt = 0;
    std::int64_t id = 0;

    bool operator==(const PageCursor&) const = default;
};

} // namespace hollowmere

template <> struct std::hash<hollowmere::PageCursor> {
    std::size_t operator()(const hollowmere::PageCursor& c) const noexcept {
        std::size_t seed = 0;
        hollowmere::hashCombineValue(seed, c.lastUsedAt);
        hollowmere::hashCombineValue(seed, c.id);
        return seed;
    }
};
