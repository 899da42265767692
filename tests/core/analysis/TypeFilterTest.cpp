/*
 * Checks TypeFilter::parse, which splits a leading "word:" prefix off a search query into an
 * optional filter and the remaining text. It also checks the SQL that a parsed filter produces.
 * sqlCondition gives a WHERE fragment over an alias `i`, and sqlArguments gives the values to bind
 * to its placeholders. The last test runs both against real tables in a Database to show which
 * rows match.
 */
#include "core/analysis/TypeFilter.hpp"
#include "core/store/Database.hpp"

#include <gtest/gtest.h>

using namespace hollowmere;

namespace {

// Builds a filter with the third member left at its default; the pinned cases construct TypeFilter
// directly with `true`.
TypeFilter filter(std::optional<std::string> keyword, std::string label) {
    return TypeFilter{std::move(keyword), std::move(label)};
}

} // namespace

TEST(TypeFilterTest, ParseSplitsTheFilterOff) {
    struct Case {
        std::string query;
        std::optional<TypeFilter> filter;
        std::string rest;
    };
    // Prefixes match without regard to case, and aliases map to one canonical keyword and label.
    // Whitespace around the prefix and the rest is trimmed, and only the first colon splits, so
    // "Code: a: b" keeps "a: b". A recognised extension such as png becomes its own keyword
    // labelled ".png". "text:" has a label but no keyword.
    const Case cases[] = {
        {"image: cat", filter("image", "Images"), "cat"},
        {"IMG:cat", filter("image", "Images"), "cat"},
        {"  photos:", filter("image", "Images"), ""},
        {"\n\tpic: \t dog \t", filter("image", "Images"), "dog"},
        {"text:", filter(std::nullopt, "Text"), ""},
        {"movies: x", filter("video", "Videos"), "x"},
        {"music: x", filter("audio", "Audio"), "x"},
        {"files: x", filter("file", "Files"), "x"},
        {"dir: x", filter("folder", "Folders"), "x"},
        {"applications: x", filter("app", "Apps"), "x"},
        {"zip: x", filter("archive", "Archives"), "x"}, // the table wins over the extension
        {"docs: x", filter("document", "Documents"), "x"},
        {"url: x", filter("link", "Links"), "x"},
        {"urls: x", filter("link", "Links"), "x"},
        {"colours: x", filter("color", "Colours"), "x"},
        {"Code: a: b", filter("code", "Code"), "a: b"},
        {"png: x", filter("png", ".png"), "x"},
        {"MP3:song", filter("mp3", ".mp3"), "song"},
        {"7z:", filter("7z", ".7z"), ""},
        {"ts: x", filter("ts", ".ts"), "x"},
        {"pin: x", TypeFilter{std::nullopt, "Pinned", true}, "x"},
        {"Pinned:", TypeFilter{std::nullopt, "Pinned", true}, ""},
        {"pins:a:b", TypeFilter{std::nullopt, "Pinned", true}, "a:b"},
    };
    for (const auto& c : cases) {
        const auto result = TypeFilter::parse(c.query);
        EXPECT_EQ(result.filter, c.filter) << c.query;
        EXPECT_EQ(result.rest, c.rest) << c.query;
    }
}

TEST(TypeFilterTest, ParseLeavesOtherQueriesAlone) {
    // Rejected queries come back unchanged, leading spaces included. Rejected cases include a
    // prefix followed by a slash, a prefix with non-ASCII letters, punctuation, spaces or only
    // digits, an empty prefix, and an unknown word.
    const std::string queries[] = {
        "cat",
        "  leading spaces kept",
        "https://example.com",
        "file:///tmp/x",
        "image:/x",
        "note: buy milk",
        "café: x",
        "my-type: x",
        "my_type: x",
        "two words: x",
        ": x",
        "1: first point",
        "10:30 meeting",
        "qqqzz: x",
    };
    for (const auto& query : queries) {
        const auto result = TypeFilter::parse(query);
        EXPECT_EQ(result.filter, std::nullopt) << query;
        EXPECT_EQ(result.rest, query) << query;
    }
}

TEST(TypeFilterTest, SqlConditionMatchesWholeKeywords) {
    // Row 4 ("pngx") shows that part of a word does not match. Row 7 ("PNG") is expected to match
    // despite its case. Row 1 has NULL keywords.
    Database db;
    db.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, kind INTEGER, keywords TEXT);"
            "INSERT INTO items (id, kind, keywords) VALUES"
            " (1, 0, NULL), (2, 0, 'link url Example.com'), (3, 1, 'image img picture png'),"
            " (4, 2, 'file pngx'), (5, 2, 'file png image img picture'), (6, 0, 'color colour'),"
            " (7, 2, 'file PNG');");
    // Splices the filter's condition into a query, binds its arguments, and collects the matching
    // ids in ascending order.
    const auto ids = [&](const TypeFilter& f) {
        auto statement =
            db.prepare("SELECT id FROM items i WHERE " + f.sqlCondition() + " ORDER BY id");
        statement.bind(f.sqlArguments());
        std::vector<std::int64_t> found;
        while (statement.step()) {
            found.push_back(statement.int64(0));
        }
        return found;
    };
    const auto text = TypeFilter::parse("text:").filter;
    ASSERT_TRUE(text);
    // The text filter tests only the kind column, so the row with NULL keywords still matches.
    EXPECT_EQ(text->sqlCondition(), "i.kind = 0");
    EXPECT_TRUE(text->sqlArguments().empty());
    EXPECT_EQ(ids(*text), (std::vector<std::int64_t>{1, 2, 6}));

    const auto png = TypeFilter::parse("png:").filter;
    ASSERT_TRUE(png);
    // Padding keywords with spaces and searching "% png %" finds png only as a whole
    // space-separated word: " file pngx " fails, while " file png image img picture " succeeds.
    EXPECT_EQ(png->sqlCondition(), "(' ' || coalesce(i.keywords, '') || ' ') LIKE ?");
    EXPECT_EQ(png->sqlArguments(), std::vector<SQLValue>{SQLValue::text("% png %")});
    EXPECT_EQ(ids(*png), (std::vector<std::int64_t>{3, 5, 7}));

    // Aliases search by the canonical keyword: "urls" looks for link, and "images" finds rows 3
    // and 5 but not 4 or 7.
    EXPECT_EQ(ids(*TypeFilter::parse("urls:").filter), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(ids(*TypeFilter::parse("file:").filter), (std::vector<std::int64_t>{4, 5, 7}));
    EXPECT_EQ(ids(*TypeFilter::parse("images:").filter), (std::vector<std::int64_t>{3, 5}));

    // The pinned filter reads a pins table and binds nothing; pin 99 has no item, so only items 3
    // and 6 come back.
    db.exec("CREATE TABLE pins (item_id INTEGER PRIMARY KEY, pinned_at INTEGER NOT NULL);"
            "INSERT INTO pins VALUES (3, 1), (6, 2), (99, 3);");
    const auto pinned = TypeFilter::parse("pin:").filter;
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(pinned->sqlArguments().empty());
    EXPECT_EQ(ids(*pinned), (std::vector<std::int64_t>{3, 6}));
}
