#pragma once

#include "core/search/SearchContinuation.hpp"
#include "core/store/PageCursor.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace hollowmere::Continuation {

// Where the next page of a listing starts, as printed for --after: "LASTUSED:ID" for a position
// in recency order, "ranked:OFFSET" for a position in a ranked search result.
std::string format(const PageCursor& cursor);
std::string format(const SearchContinuation& continuation);

// Absent unless the whole text is one of the two forms with non-negative decimal numbers.
std::optional<SearchContinuation> parse(std::string_view text);

// Only the recency form, for listings that have no ranked order.
std::optional<PageCursor> parseCursor(std::string_view text);

} // namespace hollowmere::Continuation
