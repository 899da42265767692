#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hollowmere::PreviewText {

// One line of at most `limit` grapheme clusters: whitespace runs become one space, ends trimmed.
std::string make(std::string_view text, std::int64_t limit);

// 1 plus the number of line feed bytes.
std::int64_t lineCount(std::string_view text);

} // namespace hollowmere::PreviewText
