#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Byte-level text tests that give the same answers as the database's own text functions, so
// the search engine can run them on column bytes read in place instead of in SQL.
namespace hollowmere::TextScan {

// The length in bytes of the first `maxCharacters` characters of `text`, counted the way the
// database's substr counts them: a byte of 0xC0 or above starts a character that takes every
// continuation byte after it, any other byte is one character, and a NUL byte ends the text.
std::size_t prefixLength(std::string_view text, std::size_t maxCharacters);

// Whether `needle` occurs in `haystack`, comparing bytes exactly (`folded` false) or with the
// haystack's ASCII letters folded to lower case (`folded` true; the needle must be folded
// already). Like the database's instr, a match may start at offset 0 only when the haystack
// starts its value (`atValueStart`), and never on a UTF-8 continuation byte after that.
bool contains(std::string_view haystack, std::string_view needle, bool folded,
              bool atValueStart = true);

// ASCII-only lower case: A to Z become a to z, every other byte is kept.
void foldAscii(std::string& text);

} // namespace hollowmere::TextScan
