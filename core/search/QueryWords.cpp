/*
 * Splits a query into words at Unicode white space. split walks the text one character at a time:
 * ASCII bytes are tested directly, and longer sequences are decoded with utf8proc before
 * isWhitespace is asked. The pieces are views into the given text, so they live only as long as it
 * does.
 */
#include "core/search/QueryWords.hpp"

#include <utf8proc.h>

namespace hollowmere::QueryWords {

bool isWhitespace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < size) {
        std::size_t length = 1;
        bool space = false;
        if (bytes[i] < 0x80) {
            space = isWhitespace(bytes[i]);
        } else {
            utf8proc_int32_t codePoint = 0;
            const auto n =
                utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(size - i), &codePoint);
            // On an invalid sequence, length stays 1 and space stays false, so the byte counts as
            // part of a word and the scan moves to the next byte.
            if (n > 0) {
                length = static_cast<std::size_t>(n);
                space = isWhitespace(static_cast<char32_t>(codePoint));
            }
        }
        if (space) {
            if (i > start) {
                words.push_back(text.substr(start, i - start));
            }
            // The next piece begins past the whole space character; for example, U+3000 takes
            // three bytes.
            start = i + length;
        }
        i += length;
    }
    // This adds the last piece. Empty text, or text ending in white space, adds nothing here.
    if (size > start) {
        words.push_back(text.substr(start));
    }
    return words;
}

} // namespace hollowmere::QueryWords
