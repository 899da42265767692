/*
 * Checks that PreviewText::make turns text into a short one-line preview and that
 * PreviewText::lineCount counts lines. Each table case names itself, and that name is streamed
 * into the failure message. The limit counts characters as a reader sees them, not bytes or
 * scalars, and invalid UTF-8 becomes U+FFFD before counting.
 */
#include "core/analysis/PreviewText.hpp"

#include <gtest/gtest.h>

using namespace hollowmere;
using namespace std::string_literals;

namespace {

// Builds long inputs by concatenating piece `times` times; zero or a negative count gives an empty
// string.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

} // namespace

TEST(PreviewTextTest, CollapsesWhitespaceAndCutsAtTheLimit) {
    const std::string e = "e\u0301"; // one character made of two scalars
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        const char* name;
        std::string text;
        std::int64_t limit;
        std::string preview;
    };
    // Worked limits: 199 x's plus a space is 200 characters, and the trailing space is trimmed,
    // leaving 199. Five e+U+0301 pairs with limit 3 keep three whole pairs, six scalars. A limit
    // of 0 or below yields an empty preview.
    const Case cases[] = {
        {"empty", "", 200, ""},
        {"only whitespace", " \t\n \r\n\v\f", 200, ""},
        {"runs become one space", "  a \n\n b  ", 200, "a b"},
        {"unicode separators", "a\u00A0\u2028b\u0085c\u3000d\u2029e", 200, "a b c d e"},
        {"format characters are not whitespace", "a\u200Bb\uFEFF", 200, "a\u200Bb\uFEFF"},
        {"cut at the limit", repeat("x", 300), 200, repeat("x", 200)},
        {"space as last character trimmed", repeat("x", 199) + " yyy", 200, repeat("x", 199)},
        {"combining marks join their base", repeat(e, 5), 3, repeat(e, 3)},
        {"emoji sequence is one character", family + "xy", 2, family + "x"},
        {"flags pair up", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1, "\U0001F1E9\U0001F1EA"},
        {"the last character keeps its marks", "ab\u0301\u0302c", 2, "ab\u0301\u0302"},
        {"zero limit", "abc", 0, ""},
        {"negative limit", "abc", -5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewText::make(c.text, c.limit), c.preview) << c.name;
    }
}

TEST(PreviewTextTest, InvalidBytesBecomeReplacementCharacters) {
    const std::string r = "\uFFFD";
    struct Case {
        const char* name;
        std::string text;
        std::int64_t limit;
        std::string preview;
    };
    // Each stray byte or unfinishable sequence becomes its own U+FFFD, so the three bytes of an
    // encoded surrogate give three. Every replacement counts as one character against the limit.
    const Case cases[] = {
        {"stray bytes",
         "a\xFF"
         "b\x80",
         200, "a" + r + "b" + r},
        {"truncated sequence at the end", "ok\xE2\x82", 200, "ok" + r + r},
        {"overlong encoding", "\xC0\xAF", 200, r + r},
        {"encoded surrogate", "\xED\xA0\x80z", 200, r + r + r + "z"},
        {"each counts towards the limit", "\xFF\xFE\xFD", 2, r + r},
        {"NUL is kept", "a\0b"s, 200, "a\0b"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewText::make(c.text, c.limit), c.preview) << c.name;
    }
}

TEST(PreviewTextTest, LineCountCountsLineFeeds) {
    struct Case {
        std::string text;
        std::int64_t lines;
    };
    // Only LF counts, and the result is one more than the number of LFs: CRLF counts once, while a
    // lone CR and U+2028 count nothing.
    const Case cases[] = {
        {"", 1}, {"a", 1}, {"a\n", 2}, {"a\r\nb", 2}, {"a\rb", 1}, {"\n\n", 3}, {"a\u2028b", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewText::lineCount(c.text), c.lines) << c.text;
    }
}
