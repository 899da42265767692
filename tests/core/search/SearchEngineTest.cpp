#include "SearchFixture.hpp"

#include "core/search/FuzzyScorer.hpp"
#include "core/search/SearchEngine.hpp"
#include "core/store/SQLiteError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace hollowmere;
using namespace hollowmere::test;
using Ids = std::vector<std::int64_t>;

namespace {

Row imageRow(std::string preview, std::int64_t lastUsedAt) {
    Row row;
    row.kind = ClipKind::image;
    row.preview = std::move(preview);
    row.lastUsedAt = lastUsedAt;
    row.keywords = "image img picture png";
    return row;
}

Row fileRow(std::string paths, std::int64_t lastUsedAt, std::string keywords) {
    Row row = textRow(std::move(paths), lastUsedAt);
    row.kind = ClipKind::file;
    row.keywords = std::move(keywords);
    return row;
}

Ids firstPage(SearchEngine& engine, const std::string& query, SearchMode mode,
              std::int64_t limit = 60) {
    const auto page = engine.search(query, mode, limit);
    EXPECT_TRUE(page.has_value());
    return page ? idsOf(*page) : Ids{};
}

// Counts its calls and answers true from call number `from` on (never when from is 0).
struct CancelAfter {
    int from = 0;
    int calls = 0;
    std::function<bool()> callback() {
        return [this] { return ++calls >= from && from > 0; };
    }
};

} // namespace

TEST(SearchModeTest, RawValuesGlyphsLabelsAndCycling) {
    struct Case {
        SearchMode mode;
        int raw;
        std::string_view glyph, label;
        SearchMode next, previous;
    };
    const Case cases[] = {
        {SearchMode::fuzzy, 0, "\u2248", "Fuzzy", SearchMode::words, SearchMode::caseSensitive},
        {SearchMode::words, 1, "ab", "Whole words", SearchMode::regex, SearchMode::fuzzy},
        {SearchMode::regex, 2, ".*", "Regex", SearchMode::caseSensitive, SearchMode::words},
        {SearchMode::caseSensitive, 3, "Aa", "Case sensitive", SearchMode::fuzzy,
         SearchMode::regex},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.mode), c.raw);
        EXPECT_EQ(searchModeFromRaw(c.raw), c.mode);
        EXPECT_EQ(allSearchModes[static_cast<std::size_t>(c.raw)], c.mode);
        EXPECT_EQ(glyph(c.mode), c.glyph);
        EXPECT_EQ(label(c.mode), c.label);
        EXPECT_EQ(next(c.mode), c.next);
        EXPECT_EQ(previous(c.mode), c.previous);
    }
    EXPECT_EQ(searchModeFromRaw(4), std::nullopt);
    EXPECT_EQ(searchModeFromRaw(-1), std::nullopt);
}

// --- Recency listing --------------------------------------------------------------------------

TEST(SearchEngineTest, BlankOrFilterOnlyQueriesListByRecencyInEveryMode) {
    History history;
    const auto t1 = history.add(textRow("one", 1));
    const auto t2 = history.add(textRow("two", 2));
    const auto img = history.add(imageRow("Image 4 x 3", 3));
    const auto f4 = history.add(fileRow("/tmp/four.txt", 4, "file txt document"));
    SearchEngine engine(history.db());
    for (const auto mode : allSearchModes) {
        SCOPED_TRACE(label(mode));
        for (const std::string blank : {"", "   ", " \t\r\n\u3000"}) {
            EXPECT_EQ(firstPage(engine, blank, mode), (Ids{f4, img, t2, t1}));
        }
        // Only a filter, with or without spaces around it: the filtered listing.
        EXPECT_EQ(firstPage(engine, "image:", mode), (Ids{img}));
        EXPECT_EQ(firstPage(engine, "  IMG:  ", mode), (Ids{img}));
        EXPECT_EQ(firstPage(engine, "text:", mode), (Ids{t2, t1}));
    }
    EXPECT_FALSE(engine.rankedList()) << "listing by recency never ranks";
}

TEST(SearchEngineTest, PinFilterNarrowsEveryModeAndPagesCarryPins) {
    History history;
    const auto apple = history.add(textRow("apple pie", 1));
    const auto applet = history.add(textRow("apple tart", 2));
    const auto img = history.add(imageRow("Image 4 x 3", 3));
    const auto pear = history.add(textRow("pear", 4));
    history.store().pin({apple, img}, 10);
    SearchEngine engine(history.db());
    for (const auto mode : allSearchModes) {
        SCOPED_TRACE(label(mode));
        EXPECT_EQ(firstPage(engine, "pin:", mode), (Ids{img, apple}));
        EXPECT_EQ(firstPage(engine, "pinned: apple", mode), (Ids{apple}));
        EXPECT_EQ(firstPage(engine, "pin: pear", mode), (Ids{}));
    }
    const auto all = engine.search("", SearchMode::fuzzy, 10);
    ASSERT_TRUE(all);
    std::vector<bool> pins;
    for (const auto& item : all->items) {
        pins.push_back(item.pinned);
    }
    EXPECT_EQ(idsOf(*all), (Ids{pear, img, applet, apple}));
    EXPECT_EQ(pins, (std::vector<bool>{false, true, false, true}));
    const auto ranked = engine.search("apple", SearchMode::fuzzy, 10);
    ASSERT_TRUE(ranked);
    ASSERT_EQ(ranked->items.size(), 2u);
    EXPECT_NE(ranked->items[0].pinned, ranked->items[1].pinned);

    // Typing on under the filter after pinning another entry still finds it: pins change
    // without the entries changing, so the last ranking is no shortcut.
    EXPECT_EQ(firstPage(engine, "pin: app", SearchMode::fuzzy), (Ids{apple}));
    history.store().pin({applet}, 11);
    EXPECT_EQ(firstPage(engine, "pin: appl", SearchMode::fuzzy), (Ids{applet, apple}));

    // A history from a newer version without the pins table: nothing is pinned, nothing fails.
    history.db()->exec("DROP TRIGGER pins_ad; DROP TABLE pins;");
    SearchEngine fresh(history.db());
    for (const auto mode : allSearchModes) {
        EXPECT_EQ(firstPage(fresh, "pin:", mode), (Ids{}));
        EXPECT_EQ(firstPage(fresh, "pin: apple", mode), (Ids{}));
    }
    const auto unpinned = fresh.search("apple", SearchMode::words, 10);
    ASSERT_TRUE(unpinned);
    EXPECT_EQ(idsOf(*unpinned), (Ids{applet, apple}));
    EXPECT_FALSE(unpinned->items[0].pinned || unpinned->items[1].pinned);
}

TEST(SearchEngineTest, RecencyPagesContinueAfterAFullPageOnly) {
    for (const int total : {61, 60}) {
        SCOPED_TRACE(total);
        History history;
        const auto ids = history.addNumbered(total);
        SearchEngine engine(history.db());
        const auto first = engine.search("", SearchMode::fuzzy, 60);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->items.size(), 60u);
        EXPECT_EQ(first->items.front().id, ids.back());
        const auto& last = first->items.back();
        EXPECT_EQ(first->next, SearchContinuation::recency(PageCursor{last.lastUsedAt, last.id}));

        const auto second = engine.search("", SearchMode::fuzzy, 60, first->next);
        ASSERT_TRUE(second);
        EXPECT_EQ(idsOf(*second), total == 61 ? Ids{ids.front()} : Ids{});
        EXPECT_FALSE(second->next);
    }
}

TEST(SearchEngineTest, LimitBelowOneIsRefused) {
    History history;
    SearchEngine engine(history.db());
    EXPECT_THROW(engine.search("", SearchMode::fuzzy, 0), std::invalid_argument);
    EXPECT_THROW(engine.search("x", SearchMode::regex, -5), std::invalid_argument);
}

// --- Fuzzy mode -------------------------------------------------------------------------------

TEST(SearchEngineFuzzyTest, EntriesWithAllWordsRankFirstByUseThenRecency) {
    History history;
    const std::string filler(300, '.');
    // Both words only beyond the 200-character preview: still an all-words entry.
    const auto deep = history.add(textRow(filler + " BETA then Alpha", 50, 1));
    const auto oftenOld = history.add(textRow("Alpha and beta", 5, 3));
    const auto oftenNew = history.add(textRow("beta, alpha", 6, 3));
    // Images are candidates too; their preview is searched.
    const auto image = history.add(imageRow("alpha-beta diagram", 7));
    history.db()->exec("UPDATE items SET copy_count = 2 WHERE id = " + std::to_string(image));
    // Not all words literally present: ranked by fuzzy score below every all-words entry, even
    // when used more often and more recently.
    const auto fuzzyA = history.add(textRow("alphabet a", 100, 100));
    const auto fuzzyB = history.add(textRow("al-pha be-ta", 101, 100));
    history.add(textRow("gamma", 102, 100)); // no match at all

    SearchEngine engine(history.db());
    const auto ranked = firstPage(engine, "alpha beta", SearchMode::fuzzy);
    const auto scoreA = FuzzyMatcher::score("alpha beta", "alphabet a");
    const auto scoreB = FuzzyMatcher::score("alpha beta", "al-pha be-ta");
    ASSERT_TRUE(scoreA && scoreB);
    ASSERT_NE(*scoreA, *scoreB);
    const Ids fuzzyOrder = *scoreA > *scoreB ? Ids{fuzzyA, fuzzyB} : Ids{fuzzyB, fuzzyA};
    EXPECT_EQ(ranked, (Ids{oftenNew, oftenOld, image, deep, fuzzyOrder[0], fuzzyOrder[1]}));
    ASSERT_TRUE(engine.rankedList());
    EXPECT_EQ(engine.rankedList()->query, "alpha beta");
    EXPECT_EQ(engine.rankedList()->ids, ranked);
}

TEST(SearchEngineFuzzyTest, AllWordsTestLooksAtTheFirstHundredThousandCharacters) {
    History history;
    // "é" is one character of two bytes: the limit counts characters, not bytes.
    const std::string e = "\xc3\xa9";
    std::string within;
    std::string beyond;
    for (int k = 0; k < 99'994; ++k) {
        within += e;
    }
    beyond = within + e;
    const auto inside = history.add(textRow(within + "needle", 1));  // ends at character 100000
    const auto outside = history.add(textRow(beyond + "needle", 2)); // last "e" is cut off
    Row nul = textRow(std::string("abc\0needle", 10), 3);            // the text ends at the NUL
    nul.preview = "abc";
    history.add(nul);
    SearchEngine engine(history.db());
    // The previews hold no "n", so only the all-words test can rank these rows.
    EXPECT_EQ(firstPage(engine, "needle", SearchMode::fuzzy), (Ids{inside}));
    EXPECT_EQ(firstPage(engine, "needl", SearchMode::fuzzy), (Ids{outside, inside}));
}

TEST(SearchEngineFuzzyTest, PagesNeitherRepeatNorSkipAnEntry) {
    History history;
    const auto ids = history.addNumbered(130); // all contain "entry": ranked newest first
    SearchEngine engine(history.db());
    const auto first = engine.search("entry", SearchMode::fuzzy, 60);
    ASSERT_TRUE(first);
    EXPECT_EQ(idsOf(*first), Ids(ids.rbegin(), ids.rbegin() + 60));
    EXPECT_EQ(first->next, SearchContinuation::ranked(60));

    // The first page ranked only its own entries; the next one ranks on. An entry deleted
    // between pages is simply not there, and one already shown that was used meanwhile (now
    // the newest) is not shown again.
    history.remove(ids[129 - 60]);
    history.db()->exec("UPDATE items SET last_used_at = 1000 WHERE id = " +
                       std::to_string(ids[129 - 10]));
    const auto second = engine.search("entry", SearchMode::fuzzy, 60, first->next);
    ASSERT_TRUE(second);
    EXPECT_EQ(idsOf(*second), Ids(ids.rbegin() + 61, ids.rbegin() + 121));
    EXPECT_EQ(second->next, SearchContinuation::ranked(120));
    // Further pages are slices of that ranking.
    history.remove(ids[0]);
    const auto third = engine.search("entry", SearchMode::fuzzy, 60, second->next);
    ASSERT_TRUE(third);
    EXPECT_EQ(idsOf(*third), Ids(ids.rbegin() + 121, ids.rend() - 1));
    EXPECT_FALSE(third->next);

    // Past the end: empty, no continuation.
    const auto beyond =
        engine.search("entry", SearchMode::fuzzy, 60, SearchContinuation::ranked(500));
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(beyond->items.empty());
    EXPECT_FALSE(beyond->next);
}

TEST(SearchEngineFuzzyTest, AContinuationOfAnotherQueryRebuildsAndKeepsItsOffset) {
    History history;
    history.addNumbered(130);
    SearchEngine engine(history.db());
    const auto full = engine.search("entry 1", SearchMode::fuzzy, 1000);
    ASSERT_TRUE(full);
    ASSERT_GT(full->items.size(), 20u);
    const Ids fullIds = idsOf(*full);

    ASSERT_TRUE(engine.search("entry", SearchMode::fuzzy, 60));
    const auto page =
        engine.search("entry 1", SearchMode::fuzzy, 5, SearchContinuation::ranked(10));
    ASSERT_TRUE(page);
    EXPECT_EQ(idsOf(*page), Ids(fullIds.begin() + 10, fullIds.begin() + 15));
    EXPECT_EQ(page->next, SearchContinuation::ranked(15));
    EXPECT_EQ(engine.rankedList()->query, "entry 1");
}

// --- Scanning modes ---------------------------------------------------------------------------

TEST(SearchEngineScanTest, WholeWordsMatchWordsNotFragments) {
    History history;
    const auto sat = history.add(textRow("the cat sat", 1));
    const auto shout = history.add(textRow("Cat!", 2));
    history.add(textRow("concatenate", 3));
    history.add(textRow("cat_food", 4));
    history.add(textRow("cat\xc3\xa9", 5)); // followed by a letter é
    const auto both = history.add(textRow("a dog and a CAT", 6));
    const auto unicode = history.add(textRow("\xc3\x89T\xc3\x89 (summer)", 7));
    const auto metas = history.add(textRow("path a\\Eb(.* here", 8));
    SearchEngine engine(history.db());

    EXPECT_EQ(firstPage(engine, "cat", SearchMode::words), (Ids{both, shout, sat}));
    EXPECT_EQ(firstPage(engine, "dog cat", SearchMode::words), (Ids{both}));
    EXPECT_EQ(firstPage(engine, "cat dog", SearchMode::words), (Ids{both}));
    EXPECT_EQ(firstPage(engine, "cat sat", SearchMode::words), (Ids{sat}));
    // Unicode case folding: été matches ÉTÉ.
    EXPECT_EQ(firstPage(engine, "\xc3\xa9t\xc3\xa9", SearchMode::words), (Ids{unicode}));
    // Metacharacters, and a backslash-E that would end a \Q...\E quote, are literal.
    EXPECT_EQ(firstPage(engine, "a\\Eb(.*", SearchMode::words), (Ids{metas}));
    EXPECT_EQ(firstPage(engine, "(summer)", SearchMode::words), (Ids{unicode}));
}

TEST(SearchEngineScanTest, RegexIsCaseInsensitiveAndRefusesBadPatternsBeforeReading) {
    History history;
    const auto starts = history.add(textRow("foo at the start", 1));
    const auto upper = history.add(textRow("FOO too", 2));
    history.add(textRow("not foo first", 3));
    const auto lines = history.add(textRow("one\ntwo\r\nthree", 4));
    SearchEngine engine(history.db());
    EXPECT_EQ(firstPage(engine, "^foo", SearchMode::regex), (Ids{upper, starts}));
    // Any line break ends a line.
    EXPECT_EQ(firstPage(engine, "(?m)^three$", SearchMode::regex), (Ids{lines}));
    EXPECT_EQ(firstPage(engine, "two.three", SearchMode::regex), (Ids{}));
    // An empty text is a subject like any other.
    const auto empty = history.add(textRow("", 5));
    EXPECT_EQ(firstPage(engine, "^$", SearchMode::regex), (Ids{empty}));

    try {
        engine.search("a(", SearchMode::regex, 60);
        FAIL() << "a( compiled";
    } catch (const SearchError& error) {
        EXPECT_EQ(error, SearchError::invalidPattern());
        EXPECT_FALSE(error.detail().empty());
    }
    // Refused before any database work: a broken database is never reached.
    history.db()->exec("DROP TABLE items");
    EXPECT_THROW(engine.search("a(", SearchMode::regex, 60), SearchError);
    EXPECT_THROW(engine.search("a", SearchMode::regex, 60), SQLiteError);
    EXPECT_THROW(engine.search("a", SearchMode::fuzzy, 60), SQLiteError);
    EXPECT_THROW(engine.search("", SearchMode::words, 60), SQLiteError);
}

TEST(SearchEngineScanTest, CaseSensitiveAndKindsOfScannedEntries) {
    History history;
    const auto lower = history.add(textRow("foo bar", 1));
    const auto upper = history.add(textRow("Foo Bar", 2));
    history.add(imageRow("Foo", 3));
    const auto pngFile = history.add(fileRow("/home/u/Foo.png", 4, "file png image img picture"));
    SearchEngine engine(history.db());
    EXPECT_EQ(firstPage(engine, "Foo", SearchMode::caseSensitive), (Ids{pngFile, upper}));
    EXPECT_EQ(firstPage(engine, "foo", SearchMode::caseSensitive), (Ids{lower}));
    // The query is used untrimmed after the filter: the space belongs to the needle.
    EXPECT_EQ(firstPage(engine, "o B", SearchMode::caseSensitive), (Ids{upper}));
    // Images are never scanned, even under the image filter; image files are.
    for (const auto mode : {SearchMode::words, SearchMode::regex, SearchMode::caseSensitive}) {
        SCOPED_TRACE(label(mode));
        EXPECT_EQ(firstPage(engine, "image: Foo", mode), (Ids{pngFile}));
    }
    EXPECT_EQ(firstPage(engine, "Foo", SearchMode::words), (Ids{pngFile, upper, lower}));
}

TEST(SearchEngineScanTest, PagesFollowTheKeysetCursorAndARankedContinuationRestarts) {
    History history;
    const auto ids = history.addNumbered(7, "row ");
    history.add(textRow("unrelated", 8));
    SearchEngine engine(history.db());
    const auto pages = allPages(engine, "row", SearchMode::regex, 3);
    EXPECT_EQ(pages,
              (std::vector<Ids>{{ids[6], ids[5], ids[4]}, {ids[3], ids[2], ids[1]}, {ids[0]}}));
    // A full last page continues; the page after it is empty.
    const auto exact = allPages(engine, "row", SearchMode::words, 7);
    EXPECT_EQ(exact.size(), 2u);
    EXPECT_TRUE(exact.back().empty());

    const auto restarted =
        engine.search("row", SearchMode::caseSensitive, 2, SearchContinuation::ranked(4));
    ASSERT_TRUE(restarted);
    EXPECT_EQ(idsOf(*restarted), (Ids{ids[6], ids[5]}));
    EXPECT_EQ(restarted->next,
              SearchContinuation::recency(PageCursor{restarted->items[1].lastUsedAt, ids[5]}));
}

TEST(SearchEngineScanTest, PathologicalPatternsLeaveRowsUndecidedAndSaySo) {
    History history;
    history.add(textRow(std::string(40, 'a') + "!", 1));
    const auto plain = history.add(textRow("xyz aaa", 2));
    std::string big(500'000, 'a');
    big += "!";
    history.add(textRow(big, 3));
    history.add(textRow("bbb", 4));
    SearchEngine engine(history.db());
    // Backtracking explodes on a run of a's followed by something else; the limit ends each
    // attempt, and those rows are counted as undecided rather than taken for non-matches.
    for (const char* pattern : {"(a+)+$", "(a|aa)+$"}) {
        SCOPED_TRACE(pattern);
        const auto page = engine.search(pattern, SearchMode::regex, 60);
        ASSERT_TRUE(page);
        EXPECT_EQ(idsOf(*page), (Ids{plain}));
        EXPECT_EQ(page->undecided, 2);
    }
    // Rows that decide cleanly count nothing; each page counts the rows it scanned.
    EXPECT_EQ(engine.search("b+", SearchMode::regex, 60)->undecided, 0);
    std::optional<SearchContinuation> after;
    std::vector<std::int64_t> counts;
    do {
        const auto page = engine.search("(a|aa)+$|b", SearchMode::regex, 1, after);
        ASSERT_TRUE(page);
        counts.push_back(page->undecided);
        after = page->next;
    } while (after);
    // "bbb" alone; the 500,000 a's, then "xyz aaa"; the 40 a's.
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 1, 1}));
}

TEST(SearchEngineScanTest, OrdinaryPatternsDecideLongTexts) {
    // A repeated group backtracks once per repetition: 200,000 of them need far more than
    // a small fixed limit allows.
    std::string alternating;
    alternating.reserve(200'001);
    for (int i = 0; i < 200'000; ++i) {
        alternating += i % 3 == 0 ? 'b' : 'a';
    }
    History history;
    const auto matching = history.add(textRow(alternating + "c", 1));
    history.add(textRow(alternating + "d", 2));
    SearchEngine engine(history.db());
    const auto page = engine.search("^(?:a|b)*c$", SearchMode::regex, 60);
    ASSERT_TRUE(page);
    EXPECT_EQ(idsOf(*page), (Ids{matching}));
    EXPECT_EQ(page->undecided, 0);
}

// --- Invalid UTF-8 in stored text -------------------------------------------------------------

TEST(SearchEngineScanTest, InvalidUTF8IsABarrierForPatternsAndBytesForLiteralModes) {
    History history;
    const auto split = history.add(textRow("a\xff"
                                           "c caf\xc3\xa9",
                                           1));
    const auto fenced = history.add(textRow("\xff"
                                            "cat\xfe",
                                            2));
    const auto truncated = history.add(textRow("xyz\xc3", 3));
    SearchEngine engine(history.db());
    // A pattern never matches an invalid byte, not even with . or a negated class...
    EXPECT_EQ(firstPage(engine, "a.c", SearchMode::regex), (Ids{}));
    EXPECT_EQ(firstPage(engine, "a[^b]c", SearchMode::regex), (Ids{}));
    // ...but matches the valid text around it, and the barrier counts as a word edge.
    EXPECT_EQ(firstPage(engine, "caf\xc3\x89", SearchMode::regex), (Ids{split}));
    EXPECT_EQ(firstPage(engine, "cat", SearchMode::words), (Ids{fenced}));
    EXPECT_EQ(firstPage(engine, "xyz$", SearchMode::regex), (Ids{}));
    EXPECT_EQ(firstPage(engine, "xyz", SearchMode::words), (Ids{truncated}));
    // The literal modes compare bytes, the invalid ones included.
    EXPECT_EQ(firstPage(engine,
                        "a\xff"
                        "c",
                        SearchMode::caseSensitive),
              (Ids{split}));
    EXPECT_EQ(firstPage(engine,
                        "A\xff"
                        "C",
                        SearchMode::fuzzy),
              (Ids{split}));
    // A pattern must itself be UTF-8; a query that is not cannot be compiled in either mode.
    EXPECT_THROW(engine.search("caf\xe9", SearchMode::regex, 60), SearchError);
    EXPECT_THROW(engine.search("caf\xe9", SearchMode::words, 60), SearchError);
}

// --- Cancellation -----------------------------------------------------------------------------

TEST(SearchEngineCancellationTest, FuzzyRebuildPollsEvery1024RowsAndKeepsTheOldRanking) {
    History history;
    history.addNumbered(5000);
    SearchEngine engine(history.db());
    CancelAfter never;
    ASSERT_TRUE(engine.search("entry 1", SearchMode::fuzzy, 60, std::nullopt, never.callback()));
    EXPECT_EQ(never.calls, 4) << "rows 1024, 2048, 3072 and 4096";
    const auto before = engine.rankedList();

    CancelAfter first{1};
    EXPECT_EQ(engine.search("entry", SearchMode::fuzzy, 60, std::nullopt, first.callback()),
              std::nullopt);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(engine.rankedList(), before);
    // The same query's next page goes on from the kept first page.
    const auto next =
        engine.search("entry 1", SearchMode::fuzzy, 60, SearchContinuation::ranked(60));
    ASSERT_TRUE(next);
    SearchEngine whole(history.db());
    const auto all = whole.search("entry 1", SearchMode::fuzzy, 10'000);
    ASSERT_TRUE(all);
    const Ids allIds = idsOf(*all);
    ASSERT_GE(allIds.size(), 120u);
    EXPECT_EQ(Ids(allIds.begin(), allIds.begin() + 60), before->ids);
    EXPECT_EQ(idsOf(*next), Ids(allIds.begin() + 60, allIds.begin() + 120));
}

TEST(SearchEngineCancellationTest, ScansPollEvery256RowsOfTheScan) {
    History history;
    history.db()->transaction([&] {
        for (int k = 1; k <= 600; ++k) {
            history.add(textRow("entry " + std::to_string(k), 2 * k));
            history.add(textRow("other " + std::to_string(k), 2 * k + 1));
        }
    });
    SearchEngine engine(history.db());
    for (const auto mode : {SearchMode::words, SearchMode::regex, SearchMode::caseSensitive}) {
        SCOPED_TRACE(label(mode));
        CancelAfter never;
        const auto page = engine.search("entry", mode, 5000, std::nullopt, never.callback());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->items.size(), 600u);
        // The case-sensitive scan reads only rows holding the needle.
        EXPECT_EQ(never.calls, mode == SearchMode::caseSensitive ? 2 : 4);

        CancelAfter second{2};
        EXPECT_EQ(engine.search("entry", mode, 5000, std::nullopt, second.callback()),
                  std::nullopt);
        EXPECT_EQ(second.calls, 2);
    }
}

// A later page of a pattern without a literal passes over the rows of the earlier pages in
// storage order, and listens for a stop while it does.
TEST(SearchEngineCancellationTest, LaterPagesListenWhilePassingOverEarlierRows) {
    History history;
    history.addNumbered(1200);
    SearchEngine engine(history.db());
    engine.setDirectScanRows(1);
    const auto first = engine.search("^e", SearchMode::regex, 1000);
    ASSERT_TRUE(first && first->next);
    CancelAfter never;
    const auto second =
        engine.search("^e", SearchMode::regex, 1000, first->next, never.callback());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->items.size(), 200u);
    EXPECT_GE(never.calls, 3) << "about one ask per 256 rows passed over";
    CancelAfter firstAsk{1};
    EXPECT_EQ(engine.search("^e", SearchMode::regex, 1000, first->next, firstAsk.callback()),
              std::nullopt);
}

TEST(SearchEngineCancellationTest, LongTextsAreNoReasonToStopListening) {
    // One row only, so the row schedule never polls: any stop comes from inside the long text.
    History history;
    std::string big;
    while (big.size() < 1'000'000) {
        big += "lorem ipsum dolor sit amet ";
    }
    history.add(textRow(big, 1));
    SearchEngine engine(history.db());
    for (const auto mode : {SearchMode::words, SearchMode::regex}) {
        SCOPED_TRACE(label(mode));
        CancelAfter never;
        ASSERT_TRUE(engine.search("absent", mode, 60, std::nullopt, never.callback()));
        EXPECT_GE(never.calls, 10) << "asked between windows of the text";
        CancelAfter first{1};
        EXPECT_EQ(engine.search("absent", mode, 60, std::nullopt, first.callback()), std::nullopt);
        EXPECT_EQ(first.calls, 1);
    }
    // The literal scan of a few megabytes asks too.
    history.add(textRow(big + big + big, 2));
    CancelAfter first{1};
    EXPECT_EQ(
        engine.search("absent", SearchMode::caseSensitive, 60, std::nullopt, first.callback()),
        std::nullopt);
}
