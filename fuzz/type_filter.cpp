// Type filters: any query splits into an optional filter and the rest of the query; a filter's
// keyword reaches SQL as a LIKE pattern, so it must never carry a wildcard or a quote.

#include "FuzzCheck.hpp"

#include "core/analysis/TypeFilter.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

using namespace hollowmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto result = TypeFilter::parse(query);
    if (!result.filter) {
        FUZZ_CHECK(result.rest == query);
        return 0;
    }
    const TypeFilter& filter = *result.filter;
    FUZZ_CHECK(!filter.label.empty());
    // The rest is a piece of what followed the colon.
    const auto colon = query.find(':');
    FUZZ_CHECK(colon != std::string_view::npos);
    FUZZ_CHECK(query.substr(colon + 1).find(result.rest) != std::string_view::npos);

    const std::string condition = filter.sqlCondition();
    const auto arguments = filter.sqlArguments();
    FUZZ_CHECK(static_cast<std::size_t>(std::count(condition.begin(), condition.end(), '?')) ==
               arguments.size());
    if (filter.keyword) {
        FUZZ_CHECK(!filter.keyword->empty());
        FUZZ_CHECK(std::all_of(filter.keyword->begin(), filter.keyword->end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        }));
    }
    return 0;
}
