#include "app/panel/TextPreview.hpp"

#include "core/analysis/Unicode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace hollowmere {
namespace {

TEST(TextPreviewTest, CountsCharactersNotBytesAndCutsOnTheirBoundaries) {
    const std::string accent = "e\xCC\x81"; // e with a combining acute: one character
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // one flag of two scalars
    struct Case {
        std::string text;
        std::int64_t limit;
        std::size_t prefixBytes;
        std::int64_t characters;
    };
    const Case cases[] = {
        {"", 3, 0, 0},
        {"abc", 3, 3, 3},
        {"abcd", 3, 3, 4},
        {"a\r\nb", 2, 3, 3},              // CR LF is one character
        {accent + accent + "x", 1, 3, 3}, // never between a letter and its mark
        {"x" + accent + "y", 2, 4, 3},
        {flag + flag, 1, 8, 2},
        {"ab" + flag + "cd", 3, 10, 5},
        {"\xFF\xFE"
         "a",
         1, 1, 3}, // each invalid byte is a character
    };
    for (const Case& c : cases) {
        const auto measured = TextPreview::measure(c.text, c.limit);
        EXPECT_EQ(measured.prefixBytes, c.prefixBytes) << c.text;
        EXPECT_EQ(measured.characters, c.characters) << c.text;
    }
}

// Every scalar through the grapheme rules: slow, and plainly right.
TextPreview::Measure reference(std::string_view text, std::int64_t limit) {
    TextPreview::Measure result{text.size(), 0};
    Unicode::GraphemeCounter clusters;
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = Unicode::decode(text, i);
        if (clusters.wouldBreakBefore(scalar.value) && clusters.count() == limit &&
            result.prefixBytes == text.size())
            result.prefixBytes = i;
        clusters.add(scalar.value);
        i += scalar.length;
    }
    result.characters = clusters.count();
    return result;
}

TEST(TextPreviewTest, TheFastCountAgreesWithTheGraphemeRules) {
    // Runs of ASCII with CR LF pairs at every place, between marks, emoji and bad bytes.
    const std::string pieces[] = {"a",    "\r",          "\n",       "\r\n",
                                  " ",    "e\xCC\x81",   "\xCC\x81", "\xF0\x9F\x87\xA9",
                                  "\xFF", "abcdefghijkl"};
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % std::size(pieces)];
        for (std::int64_t limit : {1, 2, 5, 17, 1000}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " limit " << limit);
            EXPECT_EQ(TextPreview::measure(text, limit), reference(text, limit));
        }
    }
}

TEST(TextPreviewTest, LongTextsShowTheirFirstTwentyThousandCharacters) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto shown = [&](const std::string& text) {
        return TextPreview::shownText(text, TextPreview::measure(text, 20'000), english);
    };
    const std::string exact(20'000, 'a');
    EXPECT_EQ(shown(exact), QString(20'000, 'a'));
    EXPECT_EQ(shown(exact + "b"),
              QString(20'000, 'a') + "\n\n\u2026 1 more characters (pasted in full)");
    EXPECT_TRUE(shown(std::string(1'254'321, 'z'))
                    .endsWith("\u2026 1,234,321 more characters "
                              "(pasted in full)"));
    // A mark right after the cut stays with its letter, out of the shown part.
    const std::string accented = std::string(19'999, 'a') + "e\xCC\x81" + "tail";
    EXPECT_TRUE(shown(accented).startsWith(QString(19'999, 'a') + "e\u0301\n\n"));
}

TEST(TextPreviewTest, CodeIsRecognisedByItsPunctuationAndIndentation) {
    struct Case {
        std::string text;
        bool code;
    };
    const Case cases[] = {
        {"plain words, nothing else", false},
        {"a\tb", true},
        {"int main() {\n}", true},
        {"x = 1;\ny = 2", true},
        {"x = 1;\r\ny = 2", true},
        {"ends with a brace {", false},
        {"list:\n  one\nplain", false},
        {"list:\n  one\n  two", true},
        {"  \n  ", true}, // whitespace-only lines are not empty
        {"a\n\n  b", false},
        {std::string(4'000, 'x') + "\t", false}, // beyond the probe
        {std::string(3'999, 'x') + "\t", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextPreview::looksLikeCode(c.text), c.code) << c.text.substr(0, 40);
}

} // namespace
} // namespace hollowmere
