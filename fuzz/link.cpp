// Link recognition: a recognised link is an http(s) address with a host fit for the keyword
// list, and the keywords of a text agree with what the link and colour readers say of it.

#include "FuzzCheck.hpp"

#include "core/analysis/ColorParser.hpp"
#include "core/analysis/Keywords.hpp"
#include "core/analysis/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

using namespace hollowmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto link = Keywords::link(text);
    const auto keywords = Keywords::forText(text);
    if (link) {
        FUZZ_CHECK(link->scheme == "http" || link->scheme == "https");
        FUZZ_CHECK(link->url == Unicode::trimWhitespaceAndNewlines(text));
        FUZZ_CHECK(!link->host.empty());
        FUZZ_CHECK(Unicode::isValidUTF8(link->host));
        // The host becomes one space-separated keyword.
        FUZZ_CHECK(std::none_of(link->host.begin(), link->host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
        }));
        FUZZ_CHECK(keywords == "link url " + link->host);
    } else if (keywords) {
        FUZZ_CHECK(*keywords == "color colour");
        FUZZ_CHECK(ColorParser::parse(text).has_value());
    }
    return 0;
}
