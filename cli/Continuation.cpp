/*
 * Turns page positions into the text printed for --after and back again. Parsing tries the
 * "ranked:" prefix first and otherwise falls back to the recency form. Text of any other shape
 * yields no value.
 */
#include "cli/Continuation.hpp"

#include <charconv>
#include <cstdint>

namespace hollowmere::Continuation {

namespace {

constexpr std::string_view rankedPrefix = "ranked:";

// Signs are rejected up front because from_chars accepts a leading '-' for signed types. The end
// check makes partial input such as "12x" fail, and an overflowing value fails with
// result_out_of_range. For example, "-5" gives no value and "007" gives 7.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string format(const PageCursor& cursor) {
    return std::to_string(cursor.lastUsedAt) + ":" + std::to_string(cursor.id);
}

std::string format(const SearchContinuation& continuation) {
    if (const auto cursor = continuation.recencyCursor()) {
        return format(*cursor);
    }
    // A continuation with neither a cursor nor an offset prints as "ranked:0".
    return std::string(rankedPrefix) + std::to_string(continuation.rankedOffset().value_or(0));
}

std::optional<PageCursor> parseCursor(std::string_view text) {
    // The text is split at the first colon. "5:6:7" therefore fails, because "6:7" is not a whole
    // number.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto lastUsedAt = parseNumber(text.substr(0, colon));
    const auto id = parseNumber(text.substr(colon + 1));
    if (!lastUsedAt || !id) {
        return std::nullopt;
    }
    return PageCursor{*lastUsedAt, *id};
}

std::optional<SearchContinuation> parse(std::string_view text) {
    if (text.starts_with(rankedPrefix)) {
        // A bare "ranked:" gives no value, since an empty number is rejected.
        if (const auto offset = parseNumber(text.substr(rankedPrefix.size()))) {
            return SearchContinuation::ranked(*offset);
        }
        return std::nullopt;
    }
    if (const auto cursor = parseCursor(text)) {
        return SearchContinuation::recency(*cursor);
    }
    return std::nullopt;
}

} // namespace hollowmere::Continuation
