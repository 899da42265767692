#pragma once

#include "core/HashCombine.hpp"
#include "core/store/PageCursor.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace hollowmere {

// Where the next page of a search starts: after a row in recency order (the scanning modes and
// the recency listing), or at a position of the cached ranked list (the fuzzy mode).
struct SearchContinuation {
    struct Recency {
        PageCursor cursor;
        bool operator==(const Recency&) const = default;
    };
    struct Ranked {
        std::int64_t offset = 0;
        bool operator==(const Ranked&) const = default;
    };

    std::variant<Recency, Ranked> value;

    static SearchContinuation recency(PageCursor cursor) { return {Recency{cursor}}; }
    static SearchContinuation ranked(std::int64_t offset) { return {Ranked{offset}}; }

    // The cursor of a recency continuation; absent for a ranked one.
    std::optional<PageCursor> recencyCursor() const {
        if (const auto* r = std::get_if<Recency>(&value)) {
            return r->cursor;
        }
        return std::nullopt;
    }
    // The offset of a ranked continuation; absent for a recency one.
    std::optional<std::int64_t> rankedOffset() const {
        if (const auto* r = std::get_if<Ranked>(&value)) {
            return r->offset;
        }
        return std::nullopt;
    }

    bool operator==(const SearchContinuation&) const = default;
};

} // namespace hollowmere

template <> struct std::hash<hollowmere::SearchContinuation> {
    std::size_t operator()(const hollowmere::SearchContinuation& c) const noexcept {
        std::size_t seed = c.value.index();
        if (const auto cursor = c.recencyCursor()) {
            hollowmere::hashCombineValue(seed, *cursor);
        } else {
            hollowmere::hashCombineValue(seed, *c.rankedOffset());
        }
        return seed;
    }
};
