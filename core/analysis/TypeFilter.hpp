#pragma once

#include "core/store/SQLValue.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

// A type filter that narrows a search to one kind of entry ("image:", "links:", "png:"), or to
// the entries the user pinned ("pin:").
struct TypeFilter {
    std::optional<std::string> keyword; // absent for the text and pinned filters
    std::string label;
    bool pinned = false;

    // Defined below: it holds a TypeFilter, which is incomplete until the end of this class.
    struct ParseResult;

    // Splits a leading "word:" filter off a query.
    static ParseResult parse(std::string_view query);

    // The SQL condition on the items alias `i`, and its bound arguments. The pinned filter's
    // condition reads the pins table.
    std::string sqlCondition() const;
    std::vector<SQLValue> sqlArguments() const;

    bool operator==(const TypeFilter&) const = default;
};

struct TypeFilter::ParseResult {
    std::optional<TypeFilter> filter;
    std::string rest;
    bool operator==(const ParseResult&) const = default;
};

} // namespace hollowmere
