#pragma once

#include "core/store/ClipItem.hpp"

#include <chrono>
#include <cstdint>

namespace hollowmere {

class HistoryStore {
public:
    // The result of insertOrTouch: the entry as now stored, and whether a row was inserted.
    struct InsertResult {
        ClipItem item;
        bool isNew = false;
    };

    // The one clock of the history: milliseconds since 1970, truncated toward zero.
    static std::int64_t nowMillis() {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const double seconds = std::chrono::duration<double>(now).count();
        return static_cast<std::int64_t>(seconds * 1000.0);
    }
};

} // namespace hollowmere
