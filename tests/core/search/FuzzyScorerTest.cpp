#include "core/search/FuzzyScorer.hpp"
#include "core/search/QueryWords.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

using namespace hollowmere;

namespace {

struct ScoreCase {
    std::string query;
    std::string text;
    std::optional<std::int64_t> expected;
};

class FuzzyScoreTable : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(FuzzyScoreTable, ScoresAsTheProgrammeDefines) {
    const auto& c = GetParam();
    EXPECT_EQ(FuzzyMatcher::score(c.query, c.text), c.expected)
        << "query '" << c.query << "' in '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Acceptance, FuzzyScoreTable,
    ::testing::Values(
        ScoreCase{"ab", "ab", 57}, ScoreCase{"ab", "xab", 46}, ScoreCase{"ab", "x ab", 55},
        ScoreCase{"ab", "a_b", 51}, ScoreCase{"ab", "axxb", 40},
        ScoreCase{"ab", "a" + std::string(20, 'x') + "b", 34}, ScoreCase{"fb", "foo bar", 49},
        ScoreCase{"abc", "ABC", 88}, ScoreCase{"hlo", "hello", 71},
        ScoreCase{"foo bar", "bar foo", 172},
        // Word order does not matter because terms are scored independently.
        ScoreCase{"bar foo", "bar foo", 172},
        // Gaps inside the graded window cost one less than their distance...
        ScoreCase{"ab", "axb", 41}, ScoreCase{"ab", "a" + std::string(7, 'x') + "b", 35},
        // ...and anything beyond costs the cap, whether 8 or 80 bytes away.
        ScoreCase{"ab", "a" + std::string(8, 'x') + "b", 34},
        // The best of several alignments wins: the adjacent pair at the end beats the early a.
        ScoreCase{"ab", "a" + std::string(30, 'x') + " ab", 49},
        // A late start costs at most the gap window (and x before a removes the word start).
        ScoreCase{"a", std::string(3, 'x') + "a", 13},
        ScoreCase{"a", std::string(50, 'x') + "a", 8},
        ScoreCase{"a", std::string(50, 'x') + ".a", 18},
        // Bytes of 0x80 and above are word bytes: no word-start bonus after them.
        ScoreCase{"b",
                  "\xc3\xa9"
                  "b",
                  14},
        // Empty queries score 0 against anything, the empty text included.
        ScoreCase{"", "", 0}, ScoreCase{"  \t\n", "anything", 0}, ScoreCase{" ", "", 0},
        // Rejections: empty text, wrong order, missing byte, and no Unicode case folding.
        ScoreCase{"a", "", std::nullopt}, ScoreCase{"ba", "ab", std::nullopt},
        ScoreCase{"abc", "ab", std::nullopt}, ScoreCase{"foo zzz", "foo bar", std::nullopt},
        ScoreCase{"\xc3\xa9", "\xc3\x89", std::nullopt}, ScoreCase{"\xc3\xa9", "\xc3\xa9", 57}));

TEST(FuzzyScorerTest, TermsAreFoldedPiecesOfTheQuery) {
    // U+3000 ideographic space and U+00A0 separate terms like ASCII white space does.
    const FuzzyScorer scorer("  Foo\xe3\x80\x80"
                             "BAR\xc2\xa0\xc3\x89t\xc3\xa9 ");
    ASSERT_EQ(scorer.terms().size(), 3u);
    EXPECT_EQ(scorer.terms()[0], (Bytes{'f', 'o', 'o'}));
    EXPECT_EQ(scorer.terms()[1], (Bytes{'b', 'a', 'r'}));
    EXPECT_EQ(scorer.terms()[2], (Bytes{0xc3, 0x89, 't', 0xc3, 0xa9}));
    EXPECT_FALSE(scorer.isEmpty());
    EXPECT_TRUE(FuzzyScorer(" \t\r\n\xe2\x80\xa8").isEmpty());
}

TEST(FuzzyScorerTest, ReusedBuffersGiveTheSameScoresAsAFreshScorer) {
    std::string longText;
    for (int k = 0; longText.size() < 300; ++k) {
        longText += "gamma delta ab" + std::to_string(k) + " ";
    }
    const std::string shortText = std::string(140, 'y') + " a_xb ab!";
    ASSERT_EQ(shortText.size(), 149u);

    FuzzyScorer reused("ab d");
    const auto first = reused.score(longText);
    const auto second = reused.score(shortText);
    // A later, shorter text must not see the tail of the earlier one.
    EXPECT_EQ(second, FuzzyScorer("ab d").score(shortText));
    EXPECT_EQ(first, FuzzyScorer("ab d").score(longText));
    EXPECT_EQ(reused.score(longText), first);
    EXPECT_FALSE(second.has_value()) << "no d in the short text";
    const std::string withD = shortText + " d";
    EXPECT_EQ(reused.score(withD), FuzzyScorer("ab d").score(withD));
}

TEST(FuzzyScorerTest, ByteOverloadScoresRawBytesIncludingInvalidUTF8) {
    FuzzyScorer scorer("ab");
    const Bytes raw{0xff, 'A', 0x80, 'b'};
    // 0xff and 0x80 are word bytes, so neither a nor b gets the word-start bonus:
    // a at 1 earns 16 - 1, b two bytes later 16 - 1 more.
    EXPECT_EQ(scorer.score(raw), 30);
    EXPECT_EQ(scorer.score(std::string_view("\xff"
                                            "A\x80"
                                            "b")),
              scorer.score(raw));
}

// The programme written out cell by cell over dense rows, as plainly as it can be said; the
// scorer visits only the cells where a term byte occurs and must agree everywhere.
std::optional<std::int64_t> denseScore(const std::vector<Bytes>& terms, const std::string& text) {
    constexpr std::int32_t S = -(1 << 29);
    const auto fold = [](unsigned char c) {
        return static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    };
    const auto word = [](unsigned char c) { return std::isalnum(c) || c >= 0x80; };
    const std::size_t n = text.size();
    std::int64_t total = 0;
    for (const auto& p : terms) {
        std::vector<std::int32_t> prev(n, S), cur(n, S);
        const auto bonus = [&](std::size_t j) {
            return (j == 0 || !word(static_cast<unsigned char>(text[j - 1]))) ? 10 : 0;
        };
        for (std::size_t j = 0; j < n; ++j) {
            if (fold(text[j]) == p[0]) {
                prev[j] = bonus(j) + 16 - static_cast<std::int32_t>(std::min<std::size_t>(8, j));
            }
        }
        for (std::size_t i = 1; i < p.size(); ++i) {
            std::int32_t e = S;
            for (std::size_t j = 0; j < n; ++j) {
                cur[j] = S;
                if (j >= 9) {
                    e = std::max(e, prev[j - 9]);
                }
                if (fold(text[j]) != p[i]) {
                    continue;
                }
                std::int32_t f = S;
                if (e > S) {
                    f = std::max(f, e - 8);
                }
                if (j >= 1 && prev[j - 1] > S) {
                    f = std::max(f, prev[j - 1] + 15);
                }
                for (std::size_t d = 2; d < 9 && d <= j; ++d) {
                    if (prev[j - d] > S) {
                        f = std::max(f, prev[j - d] - static_cast<std::int32_t>(d - 1));
                    }
                }
                if (f != S) {
                    cur[j] = f + 16 + bonus(j);
                }
            }
            std::swap(prev, cur);
        }
        const std::int32_t best = n == 0 ? S : *std::max_element(prev.begin(), prev.end());
        if (best <= S / 2) {
            return std::nullopt;
        }
        total += best;
    }
    return total;
}

TEST(FuzzyScorerTest, AgreesWithTheDenseProgrammeOnRandomTexts) {
    // A small alphabet makes repeated bytes, near and far gaps, word starts and case pairs common.
    const std::string alphabet = "abcAB _-.\xc3\xa9x";
    std::mt19937 random(7);
    const auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t k = 0; k < length; ++k) {
            s += alphabet[random() % alphabet.size()];
        }
        return s;
    };
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string query = pick(1 + random() % 4) + (random() % 3 == 0 ? " " + pick(2) : "");
        FuzzyScorer scorer(query); // reused across texts of varying length, like the engine does
        for (int k = 0; k < 5; ++k) {
            const std::string text = pick(random() % 60);
            const auto expected = denseScore(scorer.terms(), text);
            ASSERT_EQ(scorer.score(text), expected)
                << "query '" << query << "' text '" << text << "'";
            matched += expected.has_value();
        }
    }
    EXPECT_GT(matched, 3000) << "the generator should produce plenty of matches";
}

// The bound lets a ranking skip scoring what cannot reach its first page: it must never be
// below the score, must be absent exactly when the score is, and must not be so loose that it
// never prunes (a text holding the term unbroken at its start scores the bound).
TEST(FuzzyScorerTest, UpperBoundIsNeverBelowTheScore) {
    const std::string alphabet = "abcAB _-.\xc3\xa9x";
    std::mt19937 random(11);
    const auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t k = 0; k < length; ++k) {
            s += alphabet[random() % alphabet.size()];
        }
        return s;
    };
    int matched = 0;
    int below = 0;
    for (int round = 0; round < 3000; ++round) {
        // Terms of up to ten bytes: past the longest term the one-pass bound handles.
        const std::string query =
            pick(1 + random() % 10) + (random() % 3 == 0 ? " " + pick(1 + random() % 3) : "");
        FuzzyScorer scorer(query);
        for (int k = 0; k < 5; ++k) {
            const std::string text = pick(random() % 80);
            const auto score = scorer.score(text);
            const auto bound = scorer.upperBound(text);
            ASSERT_EQ(bound.has_value(), score.has_value())
                << "query '" << query << "' text '" << text << "'";
            if (!score) {
                ASSERT_FALSE(scorer.scoreAtLeast(text, -1000))
                    << "query '" << query << "' text '" << text << "'";
            }
            if (score) {
                ASSERT_GE(*bound, *score) << "query '" << query << "' text '" << text << "'";
                ASSERT_GE(scorer.pairBound(text), *score)
                    << "query '" << query << "' text '" << text << "'";
                // Scored against a bar: the same score when it reaches the bar, else none.
                for (const std::int64_t bar : {*score - 7, *score, *score + 1}) {
                    ASSERT_EQ(scorer.scoreAtLeast(text, bar),
                              bar <= *score ? score : std::nullopt)
                        << "query '" << query << "' text '" << text << "' bar " << bar;
                }
                ++matched;
                below += *bound < 26 + 41 * static_cast<std::int64_t>(query.size());
            }
        }
    }
    EXPECT_GT(matched, 1000);
    EXPECT_GT(below, matched / 2) << "the bound should be tighter than the best conceivable score";
    for (const std::string term : {"pout", "a-b.c"}) {
        FuzzyScorer scorer(term);
        EXPECT_EQ(scorer.upperBound(term), scorer.score(term)) << term;
        // The pairs' bound is as tight for a text holding the term unbroken, or none of its
        // pairs; the pairs are found wherever they are.
        EXPECT_EQ(scorer.pairBound(term), scorer.score(term)) << term;
        EXPECT_EQ(scorer.pairBound("x" + std::string(40, '.') + term), scorer.score(term)) << term;
        EXPECT_EQ(scorer.pairBound(std::string(1, term.front())), scorer.pairFloor()) << term;
        EXPECT_EQ(scorer.upperBound(term + "x"), scorer.score(term + "x")) << term;
        // A late start costs the same in the bound as in the score.
        const std::string late = "xxxxxxxxxx" + term;
        EXPECT_EQ(scorer.upperBound(late), scorer.score(late)) << late;
        EXPECT_EQ(scorer.upperBound("xxx" + term), scorer.score("xxx" + term)) << term;
    }
    const std::string longTerm(70, 'q');
    FuzzyScorer scorer(longTerm);
    EXPECT_GE(scorer.upperBound(longTerm).value_or(-1), scorer.score(longTerm).value_or(0));
    EXPECT_FALSE(scorer.upperBound(std::string(69, 'q')));
}

TEST(QueryWordsTest, SplitsAtUnicodeWhiteSpaceOnly) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(QueryWords::split(""), V{});
    EXPECT_EQ(QueryWords::split(" \xe2\x80\x83 "), V{}); // em space
    EXPECT_EQ(QueryWords::split("a  b\n\x0b"
                                "c"),
              (V{"a", "b", "c"}));
    // Zero-width space and the byte-order mark are not white space; a stray byte is a word byte.
    EXPECT_EQ(QueryWords::split("a\xe2\x80\x8b"
                                "b \xef\xbb\xbf \xff"),
              (V{"a\xe2\x80\x8b"
                 "b",
                 "\xef\xbb\xbf", "\xff"}));
}

} // namespace
