#pragma once

#include "core/store/SQLValue.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

// A type filter that narrows a search to one kind of entry ("image:", "links:", "png:").
struct TypeFilter {
    std::optional<std::string> keyword; // absent for the text filter
    std::string label;

    // Defined below: it holds a TypeFilter, which is incomplete until the end of this class.
    struct ParseResult;

    // Splits a leading "word:" filter off a query.
    static ParseResult parse(std::string_view query);

    // The SQL condition on the items alias `i`, and its bound arguments.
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
