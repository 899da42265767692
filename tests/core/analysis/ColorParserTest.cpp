/*
 * Tests ColorParser::parse on hex and functional rgb and hsl notation, on texts it must refuse, on
 * its length limit and on independence from the process locale, and tests how RGBA formats,
 * compares and hashes. Parsed colours are compared channel by channel, in the 0 to 1 range, with a
 * tolerance of 1e-12 through expectColour, so values computed by division need not match bit for
 * bit. Each table-driven case passes its input text into the failure message.
 */
#include "core/analysis/ColorParser.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <unordered_set>

using namespace hollowmere;

namespace {

// Used for hsl(20, 100%, 50%): a hue of 20 lies one third of the way from red at 0 to yellow at
// 60, so green is one third.
constexpr double third = 1.0 / 3;

void expectColour(const std::optional<RGBA>& actual, const RGBA& expected,
                  const std::string& text) {
    // A failed ASSERT returns from this helper, so the field reads below never touch an empty
    // optional.
    ASSERT_TRUE(actual.has_value()) << text;
    EXPECT_NEAR(actual->r, expected.r, 1e-12) << text;
    EXPECT_NEAR(actual->g, expected.g, 1e-12) << text;
    EXPECT_NEAR(actual->b, expected.b, 1e-12) << text;
    EXPECT_NEAR(actual->a, expected.a, 1e-12) << text;
}

struct ColourCase {
    std::string text;
    RGBA colour;
};

} // namespace

TEST(ColorParserTest, HexNotation) {
    // Three and four digit forms double each digit, so a becomes aa, which is 170; a fourth or
    // eighth digit is alpha, with 80 hex giving 128/255; surrounding whitespace, U+00A0 and U+2028
    // included, is trimmed.
    const ColourCase cases[] = {
        {"#fff", {1, 1, 1, 1}},
        {"#FFF", {1, 1, 1, 1}},
        {"#ffffff", {1, 1, 1, 1}},
        {"#ffff", {1, 1, 1, 1}},
        {"\n#FFF ", {1, 1, 1, 1}},
        {"\u00A0#fff\u2028", {1, 1, 1, 1}},
        {"#ff000080", {1, 0, 0, 128.0 / 255}},
        {"#ff00", {1, 1, 0, 0}},
        {"#f0a", {1, 0, 170.0 / 255, 1}},
        {"#f0a8", {1, 0, 170.0 / 255, 136.0 / 255}},
        {"#1A2b3C", {26.0 / 255, 43.0 / 255, 60.0 / 255, 1}},
    };
    for (const auto& c : cases) {
        expectColour(ColorParser::parse(c.text), c.colour, c.text);
    }
}

TEST(ColorParserTest, FunctionalNotation) {
    // Worked hsl(30, 50%, 75%): chroma is (1 - |2·0.75 - 1|)·0.5 = 0.25 and m = 0.75 - 0.125 =
    // 0.625, giving red 0.875, green 0.75 and blue 0.625. Hues wrap, so 480 and -240 both act as
    // 120.
    const ColourCase cases[] = {
        {"RGB(255, 0, 0)", {1, 0, 0, 1}},
        {"rgb(255,0,0)", {1, 0, 0, 1}},
        {"rgb(255 0 0)", {1, 0, 0, 1}},
        {"rgba(255, 0, 0)", {1, 0, 0, 1}},
        {"rgb(255 0 0 / 50%)", {1, 0, 0, 0.5}},
        {"rgb(255, 0, 0, 0.5)", {1, 0, 0, 0.5}},
        {"rgb(100%, 0%, 0%)", {1, 0, 0, 1}},
        {"rgb(127.5, 0, 0)", {0.5, 0, 0, 1}},
        {"rgb (+1e2, 0x10, .0) ", {100.0 / 255, 16.0 / 255, 0, 1}},
        {"  rgba(0,0,0,0)\n", {0, 0, 0, 0}},
        {"hsl(120deg, 100%, 50%)", {0, 1, 0, 1}},
        {"hsl(120 100% 50%)", {0, 1, 0, 1}},
        {"hsl(480, 100%, 50%)", {0, 1, 0, 1}},
        {"hsl(-240, 100%, 50%)", {0, 1, 0, 1}},
        {"hsl(0, 0%, 50%)", {0.5, 0.5, 0.5, 1}},
        {"HSLA(240, 100%, 25%, 0.25)", {0, 0, 0.5, 0.25}},
        {"hsl(30, 50%, 75%)", {0.875, 0.75, 0.625, 1}},
        {"hsl(200, 60%, 40% / 100%)", {0.16, 0.48, 0.64, 1}},
        {"hsl(60, 100%, 50%)", {1, 1, 0, 1}},
        {"hsl(300, 100%, 50%)", {1, 0, 1, 1}},
        {"hsl(90, 100%, 50%)", {0.5, 1, 0, 1}},
        {"hsl(330, 100%, 50%)", {1, 0, 0.5, 1}},
        {"hsl(210, 100%, 50%)", {0, 0.5, 1, 1}},
        {"hsl(20, 100%, 50%)", {1, third, 0, 1}},
    };
    for (const auto& c : cases) {
        expectColour(ColorParser::parse(c.text), c.colour, c.text);
    }
}

TEST(ColorParserTest, RejectsWhatIsNoColour) {
    // Refused among others: five or seven hex digits, colour names, channels or alpha out of
    // range, the wrong number of arguments, units, hsl without percentages, nan, inf, full-width
    // digits and anything after the closing parenthesis.
    const std::string rejected[] = {
        "",
        "   ",
        "#",
        "#12345",
        "#1234567",
        "#ggg",
        "# fff",
        "#\uFF46\uFF46\uFF46", // full-width letters
        "#\uFF11\uFF12\uFF13", // full-width digits
        "#ff\xFF",             // invalid UTF-8
        "red",
        "rgb(256, 0, 0)",
        "rgb(-1, 0, 0)",
        "rgb(255, 0, 0, 1.5)",
        "rgb(255, 0, 0, -0.1)",
        "rgb(255, 0)",
        "rgb(1, 2, 3, 4, 5)",
        "rgb()",
        "rgb(1, 2, 3",
        "rgb 1, 2, 3)",
        "rgbx(1, 2, 3)",
        "rgbhsl(120, 100%, 50%)",
        "rgb(1, 2, 3) x",
        "rgb(1px, 2, 3)",
        "rgb(1,\t2, 3)", // a tab is not a separator, and cannot start a number
        "rgb(101%, 0%, 0%)",
        "rgb(nan, 0, 0)",
        "rgb(inf, 0, 0)",
        "rgb(1, 2, 3, 50%%)",
        "rgb(1, 2, 3, %)",
        "rgb(1,5, 2, 3)", // a decimal comma splits into four arguments
        "hsl(120, 100, 50)",
        "hsl(120, 100%, 50)",
        "hsl(120, 101%, 50%)",
        "hsl(nan, 100%, 50%)",
        "hsl(inf, 100%, 50%)",
        "hsl(120, 100%, 50%, 2)",
        "hsv(120, 100%, 50%)",
    };
    for (const auto& text : rejected) {
        EXPECT_EQ(ColorParser::parse(text), std::nullopt) << text;
    }
}

TEST(ColorParserTest, LengthLimitCountsCharactersAfterTrimming) {
    const auto padded = [](std::size_t spaces) {
        return "rgb(" + std::string(spaces, ' ') + "1,2,3)";
    };
    // "rgb(" is 4 characters and "1,2,3)" is 6, so 54 spaces make exactly 64 and are accepted,
    // while 55 make 65 and are refused; padding outside the text is trimmed before counting.
    ASSERT_EQ(padded(54).size(), 64u);
    EXPECT_TRUE(ColorParser::parse(padded(54)));
    EXPECT_TRUE(ColorParser::parse("\n\n" + padded(54) + "  "));
    EXPECT_EQ(ColorParser::parse(padded(55)), std::nullopt);

    // Characters, not bytes: an ideographic space is one character of three bytes, and may
    // separate the function name from its parenthesis.
    const auto wide = [](std::size_t spaces) {
        std::string text = "rgb";
        for (std::size_t i = 0; i < spaces; ++i) {
            text += "\u3000";
        }
        return text + "(1,2,3)";
    };
    // Each U+3000 is three bytes, so wide(54) is 64 characters but 3 + 162 + 7 = 172 bytes.
    ASSERT_GT(wide(54).size(), 64u);
    EXPECT_TRUE(ColorParser::parse(wide(54)));
    EXPECT_EQ(ColorParser::parse(wide(55)), std::nullopt);
}

TEST(ColorParserTest, NumbersIgnoreTheProcessLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Some systems spell the same locale de_DE.utf8, so both names are tried.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr) {
        german = std::setlocale(LC_ALL, "de_DE.utf8");
    }
    if (german == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps makes it)";
    }
    const bool decimalComma = std::localeconv()->decimal_point[0] == ',';
    const auto red = ColorParser::parse("rgb(127.5, 0, 0, 0.5)");
    // A comma followed by spaces still separates arguments, and the fourth value, 0, becomes the
    // alpha.
    const auto comma = ColorParser::parse("rgb(127,5 0 0)");
    const auto hsl = ColorParser::parse("hsl(120.5deg, 100%, 50%)");
    // rgbString is called while the German locale is active, so it too must write a decimal point;
    // 127.5 rounds up to 128.
    const std::string text = red ? red->rgbString() : "";
    // The old locale is restored before any assertion, so a failure here cannot leave later tests
    // running under German.
    std::setlocale(LC_ALL, previous.c_str());

    ASSERT_TRUE(decimalComma) << "the German locale should use a decimal comma";
    expectColour(red, {0.5, 0, 0, 0.5}, "decimal point");
    EXPECT_EQ(text, "rgba(128, 0, 0, 0.5)");
    // "127,5" is two arguments, not a number with a decimal comma.
    expectColour(comma, {127.0 / 255, 5.0 / 255, 0, 0}, "comma splits");
    EXPECT_TRUE(hsl.has_value());
}

TEST(RGBATest, Notations) {
    struct Case {
        RGBA colour;
        const char* hex;
        const char* rgb;
    };
    // Alpha 0.05 gives 12.75, rounded to 13, hex 0D, and 0.1 gives 25.5, rounded to 26, hex 1A;
    // 0.999 rounds to FF but still takes the eight-digit and rgba forms, while an alpha of 2 gives
    // the short opaque forms.
    const Case cases[] = {
        {{1, 0, 0, 1}, "#FF0000", "rgb(255, 0, 0)"},
        {{1, 0, 0, 0.5}, "#FF000080", "rgba(255, 0, 0, 0.5)"},
        {{1, 0, 0, 0}, "#FF000000", "rgba(255, 0, 0, 0)"},
        {{0, 0, 0, 0.25}, "#00000040", "rgba(0, 0, 0, 0.25)"},
        {{0, 0, 0, 0.999}, "#000000FF", "rgba(0, 0, 0, 1)"},
        {{0, 0, 0, 0.1}, "#0000001A", "rgba(0, 0, 0, 0.1)"},
        {{0, 0, 0, 0.05}, "#0000000D", "rgba(0, 0, 0, 0.05)"},
        {{0.5, 0.5, 0.5, 1}, "#808080", "rgb(128, 128, 128)"}, // 127.5 rounds away from zero
        {{26.0 / 255, 43.0 / 255, 60.0 / 255, 1}, "#1A2B3C", "rgb(26, 43, 60)"},
        {{1, 1, 1, 2}, "#FFFFFF", "rgb(255, 255, 255)"},
        {{1.5, -0.2, 0, 1}, "#FF0000", "rgb(255, 0, 0)"}, // out of range clamps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.colour.hexString(), c.hex) << c.rgb;
        EXPECT_EQ(c.colour.rgbString(), c.rgb) << c.hex;
    }
}

// Each variant changes one field, or swaps two, so equality and hash must take every field by its
// position.
TEST(RGBATest, EqualityAndHashCoverEveryField) {
    const RGBA base{0.1, 0.2, 0.3, 0.4};
    const RGBA variants[] = {
        {0.9, 0.2, 0.3, 0.4}, {0.1, 0.9, 0.3, 0.4}, {0.1, 0.2, 0.9, 0.4},
        {0.1, 0.2, 0.3, 0.9}, {0.2, 0.1, 0.3, 0.4}, // swapped fields must not collide by
                                                    // construction
    };
    std::unordered_set<RGBA> set{base};
    EXPECT_TRUE(set.contains(RGBA{0.1, 0.2, 0.3, 0.4}));
    for (const auto& v : variants) {
        EXPECT_NE(v, base);
        EXPECT_NE(std::hash<RGBA>{}(v), std::hash<RGBA>{}(base));
        EXPECT_FALSE(set.contains(v));
    }
    // 0.0 and -0.0 compare equal, so their hashes must match too, although their bit patterns
    // differ.
    EXPECT_EQ(std::hash<RGBA>{}(RGBA{0.0, 0, 0, 1}), std::hash<RGBA>{}(RGBA{-0.0, 0, 0, 1}));
}
