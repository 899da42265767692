#pragma once

#include "core/search/SearchContinuation.hpp"
#include "core/store/ClipItem.hpp"

#include <optional>
#include <vector>

namespace hollowmere {

// One page of search results in display order, and where the next page starts (absent when
// there is none).
struct SearchPage {
    std::vector<ClipItem> items;
    std::optional<SearchContinuation> next;

    bool operator==(const SearchPage&) const = default;
};

} // namespace hollowmere
