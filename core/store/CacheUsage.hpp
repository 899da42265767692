#pragma once

#include <cstdint>

namespace hollowmere {

// Totals of cached content.
struct CacheUsage {
    std::int64_t fileBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t imageBytes = 0;
    std::int64_t imageCount = 0;

    bool operator==(const CacheUsage&) const = default;
};

} // namespace hollowmere
