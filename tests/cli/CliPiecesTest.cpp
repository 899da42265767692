// The pure pieces of hollowmere-cli: where the history lives, continuations, terminal output.
#include "cli/Continuation.hpp"
#include "cli/DataDirectory.hpp"
#include "cli/Output.hpp"

#include <gtest/gtest.h>

#include <map>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

// Each case feeds DataDirectory::resolve a fake environment, so no variable of the test process
// takes part: an absolute XDG_DATA_HOME wins, while a missing, empty or relative one falls back to
// HOME plus .local/share.
TEST(DataDirectoryTest, FollowsTheXDGRules) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/Hollowmere"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/Hollowmere"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/Hollowmere"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/Hollowmere"},
    };
    for (const auto& c : cases) {
        const auto resolved =
            DataDirectory::resolve([&](const std::string& name) -> std::optional<std::string> {
                // A name absent from the case's map yields nullopt, the way getenv reports an
                // unset variable.
                const auto it = c.environment.find(name);
                return it == c.environment.end() ? std::nullopt : std::optional(it->second);
            });
        EXPECT_EQ(resolved, fs::path(c.expected));
    }
    // Without a usable HOME the account's home directory is used.
    const auto fallback = DataDirectory::resolve([](const std::string& name) {
        // XDG_DATA_HOME is unset and HOME is relative, so neither is usable; the account's real
        // home can't be predicted, so only the shape of the result is checked.
        return name == "HOME" ? std::optional<std::string>("not/absolute") : std::nullopt;
    });
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->is_absolute());
    EXPECT_EQ(fallback->filename(), "Hollowmere");
    EXPECT_NE(fallback->string().find("/.local/share/"), std::string::npos);
}

// Formatting then parsing must give back the same continuation, including the all-zero cursor; the
// two fixed texts pin the written form as two integers joined by a colon, or the word ranked, a
// colon and one integer.
TEST(ContinuationTest, RoundTripsAndRejectsMalformedText) {
    const std::vector<SearchContinuation> continuations = {
        SearchContinuation::recency({1717000000123, 42}), SearchContinuation::recency({0, 0}),
        SearchContinuation::ranked(60)};
    for (const auto& continuation : continuations) {
        EXPECT_EQ(Continuation::parse(Continuation::format(continuation)), continuation);
    }
    EXPECT_EQ(Continuation::format(PageCursor{1717000000123, 42}), "1717000000123:42");
    EXPECT_EQ(Continuation::format(SearchContinuation::ranked(60)), "ranked:60");
    EXPECT_EQ(Continuation::parseCursor("1717000000123:42"), (PageCursor{1717000000123, 42}));
    // parseCursor takes only the two-integer form, so a ranked continuation is refused there even
    // though parse accepts it.
    EXPECT_EQ(Continuation::parseCursor("ranked:60"), std::nullopt);

    // Every text here must be refused: empty or missing parts, any sign, trailing or leading junk,
    // a third field, a non-integer ranked value, and a first number too large for 64 bits.
    for (const char* bad :
         {"", "12", ":", "12:", ":4", "a:b", "-1:2", "1:+2", "1:2x", "1:2:3", " 1:2",
          "ranked:", "ranked:-3", "ranked:1.5", "99999999999999999999:1"}) {
        EXPECT_EQ(Continuation::parse(bad), std::nullopt) << bad;
    }
}

// ESC, tab, newline, carriage return, the 8-bit CSI and the line separator each become one space,
// while the rest of an escape sequence stays as plain text; the right-to-left override is dropped
// outright; a byte that isn't UTF-8 becomes U+FFFD; valid multibyte text passes unchanged.
TEST(OutputTest, TerminalSafeTextCannotControlTheTerminal) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"a\x1b[31mred", "a [31mred"},
        {"tab\there\nnext\r", "tab here next "},
        {"c1\xc2\x9b"
         "2J",
         "c1 2J"}, // 8-bit CSI
        {"\xe2\x80\xae"
         "reversed",
         "reversed"}, // right-to-left override
        {"line\xe2\x80\xa8"
         "sep",
         "line sep"}, // line separator
        {"bad\xff"
         "byte",
         "bad\xef\xbf\xbd"
         "byte"}, // invalid UTF-8
        {"caf\xc3\xa9 \xf0\x9f\x91\x8d", "caf\xc3\xa9 \xf0\x9f\x91\x8d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Output::terminalSafe(c.input), c.expected) << c.input;
    }
}

TEST(OutputTest, FitsWideCharactersToTheColumns) {
    EXPECT_EQ(Output::fitColumns("short", 10), "short");
    EXPECT_EQ(Output::fitColumns("exactly10!", 10), "exactly10!");
    // The ellipsis takes one column, so a width of 6 keeps 5 characters of text: "a lon" plus "…".
    EXPECT_EQ(Output::fitColumns("a longer line", 6), "a lon…");
    // Each of these takes two columns; a character never straddles the edge.
    EXPECT_EQ(Output::fitColumns("日本語テキスト", 6), "日本…");
    EXPECT_EQ(Output::displayWidth("日本…"), 5u);
    // With zero columns there is no room even for the ellipsis.
    EXPECT_EQ(Output::fitColumns("anything", 0), "");
}

// Units step by 1000, not 1024, with one decimal place: 999949 shows as 999.9 kB, but 999950 would
// round to 1000.0 kB, so it moves up to 1.0 MB; 3'400'000'000 needs more than 32 bits.
TEST(OutputTest, SizesUseDecimalUnits) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 B"},           {999, "999 B"},     {1000, "1.0 kB"},      {1500, "1.5 kB"},
        {999949, "999.9 kB"}, {999950, "1.0 MB"}, {2'000'000, "2.0 MB"}, {3'400'000'000, "3.4 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Output::humanBytes(bytes), text) << bytes;
    }
}

TEST(OutputTest, JSONKeepsInvalidUTF8FromFailing) {
    ClipItem item;
    item.id = 3;
    item.kind = ClipKind::image;
    item.preview = "bad\xff";
    item.width = 4;
    const auto line = Output::jsonLine(Output::itemJson(item));
    // rfind with position 0 is a prefix test; it fixes the key order id, kind, preview and shows
    // the bad byte turned into U+FFFD rather than making the serialiser fail.
    EXPECT_EQ(line.rfind("{\"id\":3,\"kind\":\"image\",\"preview\":\"bad\xef\xbf\xbd\",", 0), 0u)
        << line;
    // The height that was never set comes out as null.
    EXPECT_NE(line.find("\"width\":4,\"height\":null"), std::string::npos) << line;
}

} // namespace
} // namespace hollowmere
