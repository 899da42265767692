#include "core/search/RegexPattern.hpp"
#include "core/search/RequiredLiterals.hpp"

#include <gtest/gtest.h>

#include <cctype>

using namespace hollowmere;
using Literals = std::vector<std::string>;

namespace {

struct Case {
    const char* pattern;
    Literals expected;
};

TEST(RequiredLiteralsTest, PatternsGiveOnlyTheRunsEveryMatchHolds) {
    const Case cases[] = {
        {"qzxjw", {"qzxjw"}},
        {"foo.*bar", {"foo", "bar"}},
        {"^abc$", {"abc"}},
        {"colou?r", {"colo"}},             // the optional u and what follows it
        {"hel+o", {"hel"}},                // one l at least, but not adjacent to the o
        {"ab{0,3}cde", {"cde"}},           // a zero minimum drops the b
        {"abc{2}def", {"abc", "def"}},     // a positive count keeps the c
        {"x{y}z", {"x{y}z"}},              // not a count: literal braces
        {"a\\.b\\.c", {"a.b.c"}},          // escaped punctuation is itself
        {"\\d{4}-\\d\\d", {}},             // no literal of three
        {"^\\d{4}-\\d\\d$", {}},
        {"foo\\d+bar", {"foo", "bar"}},
        {"\\x{41}bcd", {"bcd"}},           // escapes with arguments are skipped whole
        {"\\p{L}tail", {"tail"}},
        {"abc[xyz]def", {"abc", "def"}},
        {"abc[]x]def", {"abc", "def"}},    // a leading ] belongs to the class
        {"pre(foo|bar)tail", {"pre", "tail"}},
        {"pre(?:x)*tail", {"pre", "tail"}},
        {"(?<!q)word(?!z)", {"word"}},
        {"foo|bar", {}},                   // either alternative alone may match
        {"(?i)foo", {}},                   // option settings may change the syntax
        {"(?x)f o o", {}},
        {"\\Qa.b\\E", {}},
        {"(*UTF)abc", {}},
        {"breakfast", {"brea"}},           // k and s have non-ASCII case partners
        {"seaside", {"ide"}},
        {"caf\xc3\xa9 noir", {"caf", " noir"}},
        {"ab", {}},
        {"abc(", {}},                      // unbalanced: no guess
        {"\\(?abc", {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(RequiredLiterals::ofPattern(c.pattern), c.expected);
    }
}

TEST(RequiredLiteralsTest, LiteralTextsSplitAtWhatTheIndexCannotTell) {
    EXPECT_EQ(RequiredLiterals::ofText("Hello World", false), Literals{"Hello World"});
    EXPECT_EQ(RequiredLiterals::ofText("Stra\xc3\x9f"
                                       "e und",
                                       false),
              (Literals{"Stra", "e und"}));
    EXPECT_EQ(RequiredLiterals::ofText("ask Kelvin", false), Literals{"ask Kelvin"});
    EXPECT_EQ(RequiredLiterals::ofText("ask Kelvin", true), Literals{"elvin"});
    EXPECT_EQ(RequiredLiterals::ofText(std::string("abc\0def", 7), false),
              (Literals{"abc", "def"}));
}

// What the extractor finds in a pattern must be in every text the pattern matches: checked on
// matching texts for patterns whose runs are not obvious.
TEST(RequiredLiteralsTest, EveryMatchingTextHoldsTheRuns) {
    const std::pair<const char*, const char*> matches[] = {
        {"colou?r chart", "COLOR CHART"},
        {"ab{0,3}cde", "acde"},
        {"hel+o", "helllo"},
        {"x\\d*yz", "x123yz"},
        {"pre(foo|bar)post", "prebarpost"},
        {"wor[dl]+s", "worldldS"},
    };
    for (const auto& [pattern, text] : matches) {
        SCOPED_TRACE(pattern);
        std::string error;
        const auto compiled = RegexPattern::compile(pattern, error);
        ASSERT_TRUE(compiled) << error;
        ASSERT_EQ(compiled->search(text), RegexPattern::Result::match);
        std::string lowered = text;
        for (auto& ch : lowered) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        for (auto run : RequiredLiterals::ofPattern(pattern)) {
            for (auto& ch : run) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            EXPECT_NE(lowered.find(run), std::string::npos) << run;
        }
    }
}

} // namespace
