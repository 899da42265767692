#pragma once

#include "core/store/Database.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

// The rows that may contain every one of some literals, found in the full-text trigram index
// instead of by reading the texts: the rows the index holds with all of them, plus the rows the
// index does not wholly hold (texts longer than its cut, rows written without it), which the
// history lists in a derived table. The index folds case, so the rows are a superset for
// case-sensitive and case-insensitive tests alike; the caller still runs the exact test.
class FullTextCandidates {
  public:
    enum class Status { found, unavailable, cancelled };
    struct Result {
        Status status = Status::unavailable;
        std::vector<std::int64_t> ids; // ascending
    };

    // `literals`: at least three characters each (shorter ones have no trigram and are
    // ignored). `unavailable` when there is no usable literal or the history lacks the list
    // of rows outside the index.
    static Result find(Database& db, std::vector<std::string> literals,
                       const std::function<bool()>& isCancelled);

    // Whether the history keeps the list of rows outside the index.
    static bool available(Database& db);
};

} // namespace hollowmere
