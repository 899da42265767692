#pragma once

#include "core/search/SearchContinuation.hpp"
#include "core/store/ClipItem.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace hollowmere {

// One page of search results in display order, and where the next page starts (absent when
// there is none).
struct SearchPage {
    std::vector<ClipItem> items;
    std::optional<SearchContinuation> next;
    // Entries the search looked at for this page but could not decide: the regular expression
    // (regex mode, or a word in whole-words mode) reached its work limit on their text before
    // matching, as catastrophic patterns do. They are not in `items`, although they may match.
    // Each page counts only the rows it scanned (those after the previous page's continuation,
    // up to its own), so counts of successive pages add up. Whoever shows the results should
    // say that this many entries were left out (the CLI warns on standard error). Always 0 in
    // the fuzzy and case-sensitive modes.
    std::int64_t undecided = 0;

    bool operator==(const SearchPage&) const = default;
};

} // namespace hollowmere
