#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Small Unicode helpers the store needs for its full-text index and its simple search. Invalid
// UTF-8 is tolerated everywhere: each invalid byte counts as one character of its own.
namespace hollowmere::StoreText {

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a grapheme-cluster
// boundary (never inside a UTF-8 sequence or between a base character and its marks).
std::string_view prefixOnCharacterBoundary(std::string_view text, std::size_t maxBytes);

// `text` without the whitespace and line breaks at both ends (tab, LF, VT, FF, CR, U+0085 and
// the Unicode separators Zs, Zl, Zp).
std::string_view trimWhitespace(std::string_view text);

// The number of grapheme clusters in `text`, counting no further than `stopAt`.
std::size_t characterCount(std::string_view text, std::size_t stopAt);

// The name of the item a path points at, also for a folder path written with a trailing slash.
std::string lastPathComponent(std::string_view path);

// The names of the first `maxNames` files of a line-feed-separated path list. A list that may
// have been cut short (`complete` false) loses its last line, which may be part of a path.
std::vector<std::string> fileNames(std::string_view paths, bool complete, std::size_t maxNames);

} // namespace hollowmere::StoreText
