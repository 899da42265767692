#pragma once

#include <string_view>
#include <vector>

namespace hollowmere::QueryWords {

// True for the code points with the Unicode White_Space property.
bool isWhitespace(char32_t codePoint);

// The pieces of `text` between runs of white space, in order; never an empty piece. Bytes that
// are not valid UTF-8 are word bytes, so a malformed query still splits where it has spaces.
std::vector<std::string_view> split(std::string_view text);

} // namespace hollowmere::QueryWords
