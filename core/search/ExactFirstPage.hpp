#pragma once

#include "core/store/Database.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

// The fuzzy mode's first page when entries holding every query word fill it. Those entries
// rank before all others, by copy count, then last use, then id, so reading entries in that
// order and keeping the ones that hold every word gives the page without ranking the rest of
// the history. The order comes from two indexes: the entries copied more than once, then the
// ones copied once (most of them) newest first, then any copied fewer times.
class ExactFirstPage {
  public:
    enum class Status { found, tooFew, cancelled, unavailable };
    struct Result {
        Status status = Status::unavailable;
        std::vector<std::int64_t> ids;
    };

    // `words`: the query's words, ASCII-lowercased, looked for in the preview and the first
    // `textCharacters` of the text. Gives up (`tooFew`) after `maxRows` rows without `limit`
    // entries holding every word, and asks `isCancelled` every `pollRows`. `unavailable` when
    // the history lacks the index of entries copied more than once.
    static Result find(Database& db, const std::vector<std::string>& words, std::int64_t limit,
                       std::int64_t maxRows, std::int64_t pollRows, std::int64_t textCharacters,
                       const std::function<bool()>& isCancelled);

    // Reads the first `maxRows` rows that `find` walks, looking at none of them, so that a later
    // walk finds their pages in memory. Asks `isCancelled` every `pollRows` rows; false when it
    // answered true.
    static bool readAhead(Database& db, std::int64_t maxRows, std::int64_t pollRows,
                          const std::function<bool()>& isCancelled);

    // Whether the history has the index the walk needs.
    static bool available(Database& db);
};

} // namespace hollowmere
