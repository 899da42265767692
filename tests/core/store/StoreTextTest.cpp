/*
 * Table tests for StoreText's whitespace trimming and its grapheme-cluster counting; each case is
 * streamed into the failure message, so a failing input shows up in the output.
 */
#include "core/store/StoreText.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace hollowmere;

// Trimming takes Unicode separators and line breaks off both ends only, keeps the bytes in between
// as they are, and treats an invalid byte as content that stops the trim.
TEST(StoreTextTest, TrimsUnicodeWhitespaceAndLineBreaksAtBothEnds) {
    struct Case {
        std::string input;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"\xC2\xA0x\xE2\x80\xA8", "x"}, // no-break space, line separator
        {"\xC2\x85"
         "a b\xE3\x80\x80",
         "a b"}, // next line, ideographic space
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"}, // zero-width space is not a separator
        {" \xFF"
         "a ",
         "\xFF"
         "a"}, // an invalid byte is content
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreText::trimWhitespace(c.input), c.trimmed) << c.input;
    }
}

// stopAt caps the count: eight letters with a cap of three give 3, and a CR LF pair counts as one
// character.
TEST(StoreTextTest, CountsCharactersAsGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t stopAt;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 3, 0},
        {"ab", 3, 2},
        {"e\xCC\x81x", 3, 2},                                   // e + accent, x
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 3, 1}, // man ZWJ woman
        {"\r\n", 3, 1},
        {"\xFF\xFE", 3, 2},
        {"abcdefgh", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreText::characterCount(c.text, c.stopAt), c.count) << c.text;
    }
}
