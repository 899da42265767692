#pragma once

#include <cstdint>
#include <optional>

namespace hollowmere {

// A request to clear cached content: kept file copies and, optionally, full-size images.
struct CacheClear {
    std::optional<std::int64_t> unusedForSeconds;
    std::optional<std::int64_t> largerThanBytes;
    bool includeImages = false;

    bool operator==(const CacheClear&) const = default;
};

} // namespace hollowmere
