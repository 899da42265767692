#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hollowmere {

// A kept copy of the items of a file entry, below the blob root ("files/" + UUID).
struct StoredCopy {
    std::string relativePath;
    std::int64_t bytes = 0;
    std::optional<std::int64_t> copiedAt;

    bool operator==(const StoredCopy&) const = default;
};

} // namespace hollowmere
