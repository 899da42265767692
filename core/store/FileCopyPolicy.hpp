#pragma once

#include <cstdint>

namespace hollowmere {

// Whether and up to what total size a kept copy of copied files is made; below 1 means never.
struct FileCopyPolicy {
    // The bound a new user starts with.
    static constexpr std::int64_t defaultMaxBytes = 100'000'000;

    std::int64_t maxBytes = 0;

    bool operator==(const FileCopyPolicy&) const = default;
};

} // namespace hollowmere
