/*
 * Tests that a compiled pattern, run under both the JIT and the interpreter, gives a definite
 * match or no-match on the longest subjects but ends undecided on patterns that backtrack
 * exponentially. The fixture compiles each pattern with the test's parameter and searches one
 * subject.
 */
#include "core/search/RegexPattern.hpp"
#include "core/search/SearchEngine.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace hollowmere;
using Result = RegexPattern::Result;

namespace {

// Puts a 'b' at every third index and appends the last character, so alternating(6, 'c') gives
// "baabaac".
std::string alternating(std::size_t length, char last) {
    std::string text(length, 'a');
    for (std::size_t i = 0; i < length; i += 3) {
        text[i] = 'b';
    }
    return text + last;
}

// The longest subject a search hands over: its character limit in plain ASCII prose, one
// line without a break (the hardest case for line-anchored patterns), ending in "END".
const std::string& longestLine() {
    static const std::string text = [] {
        std::string line;
        const std::string words = "lorem ipsum, dolor sit amet 12345 ";
        // A piece is added only while the sum stays below the limit, so the line stays under it,
        // and the 34-character piece leaves room for the three of END.
        while (line.size() + words.size() < SearchEngine::maxScanCharacters) {
            line += words;
        }
        return line + "END";
    }();
    return text;
}

class RegexPatternLimits : public ::testing::TestWithParam<bool> {
  protected:
    Result search(const std::string& pattern, const std::string& subject) {
        std::string error;
        const auto compiled = RegexPattern::compile(pattern, error, GetParam());
        EXPECT_TRUE(compiled) << error;
        // A failed compile is already reported above; returning stopped avoids dereferencing the
        // empty result.
        return compiled ? compiled->search(subject) : Result::stopped;
    }
};

TEST_P(RegexPatternLimits, OrdinaryPatternsAreDecidedOnTheLongestSubjects) {
    struct Case {
        std::string pattern;
        const std::string& subject;
        Result expected;
    };
    // Both subjects are 200,000 a's and b's; only the one ending in c satisfies the anchored
    // pattern.
    const std::string matching = alternating(200'000, 'c');
    const std::string other = alternating(200'000, 'd');
    const Case cases[] = {
        {"^(?:a|b)*c$", matching, Result::match},
        {"^(?:a|b)*c$", other, Result::noMatch},
        {"(?m)^.*zebra.*$", longestLine(), Result::noMatch},
        {"(?s)^.*END$", longestLine(), Result::match},
        {"(?:dolor|amet|ipsum)\\s+\\d{6}", longestLine(), Result::noMatch},
        {"(.*?),(.*?)END", longestLine(), Result::match},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.pattern, c.subject), c.expected)
            << c.pattern << " over " << c.subject.size() << " bytes";
    }
}

TEST_P(RegexPatternLimits, CatastrophicPatternsEndUndecided) {
    // Exponential backtracking on a run of a's that ends in something else.
    const std::string runs = std::string(40, 'a') + "!";
    EXPECT_EQ(search("(a|aa)+$", runs), Result::undecided);
    EXPECT_EQ(search("^(\\w+\\s?)*$", runs), Result::undecided);
}

INSTANTIATE_TEST_SUITE_P(JitAndInterpreter, RegexPatternLimits, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names each instance after its parameter: true runs the JIT, false
                             // the interpreter.
                             return info.param ? "JIT" : "Interpreter";
                         });

} // namespace
