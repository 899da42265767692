#pragma once

#include "core/store/PageCursor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace hollowmere::Continuation {

// Where the next page of a listing starts, as printed for --after: "LASTUSED:ID" for a position
// in recency order, "ranked:OFFSET" for a position in a ranked search result.
struct Ranked {
    std::int64_t offset = 0;
    bool operator==(const Ranked&) const = default;
};
using Position = std::variant<PageCursor, Ranked>;

std::string format(const Position& position);

// Absent unless the whole text is one of the two forms with non-negative decimal numbers.
std::optional<Position> parse(std::string_view text);

// Only the recency form, for listings that have no ranked order.
std::optional<PageCursor> parseCursor(std::string_view text);

} // namespace hollowmere::Continuation
