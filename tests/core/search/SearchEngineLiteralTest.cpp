// The engine tests words and patterns on column bytes in C++; these tests hold it to the plain
// SQL formulation of the same searches (lower/substr/instr in the database) on a history with
// mixed case, non-ASCII text, invalid UTF-8, NUL bytes and texts beyond both scan limits.
#include "SearchFixture.hpp"

#include "core/analysis/TypeFilter.hpp"
#include "core/search/FuzzyRanking.hpp"
#include "core/search/FuzzyScorer.hpp"
#include "core/search/QueryWords.hpp"
#include "core/search/RegexPattern.hpp"
#include "core/store/HistoryStoreSQL.hpp"
#include "core/store/PreviewPacks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace hollowmere;
using namespace hollowmere::test;
using Ids = std::vector<std::int64_t>;

namespace {

struct Condition {
    std::string sql = "1";
    std::vector<SQLValue> arguments;
    std::string rest;
};

Condition conditionOf(const std::string& query) {
    const auto parsed = TypeFilter::parse(query);
    Condition c;
    c.rest = parsed.rest;
    if (parsed.filter) {
        c.sql = parsed.filter->sqlCondition();
        c.arguments = parsed.filter->sqlArguments();
    }
    return c;
}

Ids literalRanking(Database& db, const std::string& query) {
    const auto c = conditionOf(query);
    std::vector<SQLValue> arguments;
    std::string allWords;
    for (const auto word : QueryWords::split(c.rest)) {
        std::string lowered(word);
        for (auto& ch : lowered) {
            if (ch >= 'A' && ch <= 'Z') {
                ch = static_cast<char>(ch - 'A' + 'a');
            }
        }
        arguments.push_back(SQLValue::text(lowered));
        allWords += allWords.empty() ? "instr(hay, ?) > 0" : " AND instr(hay, ?) > 0";
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto statement = db.prepare(
        "SELECT id, preview, last_used_at, copy_count, " + allWords +
        " FROM (\n  SELECT i.id, i.preview, i.last_used_at, i.copy_count,\n"
        "         lower(coalesce(substr(i.text, 1, 100000), '') || char(10) || i.preview) AS hay\n"
        "  FROM items i WHERE " +
        c.sql + ")");
    statement.bind(arguments);
    FuzzyScorer scorer(c.rest);
    struct Hit {
        std::int64_t id;
        bool exact;
        std::int64_t score, uses, lastUsed;
    };
    std::vector<Hit> hits;
    while (statement.step()) {
        Hit hit{statement.int64(0), statement.int64(4) != 0, 0, statement.int64(3),
                statement.int64(2)};
        if (!hit.exact) {
            const auto score = scorer.score(statement.textView(1));
            if (!score) {
                continue;
            }
            hit.score = *score;
        }
        hits.push_back(hit);
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) {
        if (x.exact != y.exact) {
            return x.exact;
        }
        if (!x.exact && x.score != y.score) {
            return x.score > y.score;
        }
        if (x.uses != y.uses) {
            return x.uses > y.uses;
        }
        if (x.lastUsed != y.lastUsed) {
            return x.lastUsed > y.lastUsed;
        }
        return x.id > y.id;
    });
    Ids ids;
    for (const auto& hit : hits) {
        ids.push_back(hit.id);
    }
    return ids;
}

std::vector<Ids> literalScanPages(Database& db, const std::string& query, SearchMode mode,
                                  std::int64_t limit) {
    const auto c = conditionOf(query);
    std::vector<std::unique_ptr<RegexPattern>> patterns;
    std::string error;
    if (mode == SearchMode::regex) {
        patterns.push_back(RegexPattern::compile(c.rest, error));
    } else if (mode == SearchMode::words) {
        for (const auto word : QueryWords::split(c.rest)) {
            patterns.push_back(RegexPattern::compile(RegexPattern::wholeWordPattern(word), error));
        }
    }
    const bool caseSensitive = mode == SearchMode::caseSensitive;
    auto statement = db.prepare(std::string("SELECT ") + sql::itemColumns +
                                ", substr(i.text, 1, 1000000) FROM items i\n"
                                "WHERE i.kind IN (0, 2) AND " +
                                c.sql + " " + (caseSensitive ? "AND instr(i.text, ?) > 0" : "") +
                                "\n  AND (i.last_used_at, i.id) < (?, ?)\n"
                                "ORDER BY i.last_used_at DESC, i.id DESC");
    std::vector<Ids> pages;
    PageCursor cursor{std::numeric_limits<std::int64_t>::max(),
                      std::numeric_limits<std::int64_t>::max()};
    for (;;) {
        auto arguments = c.arguments;
        if (caseSensitive) {
            arguments.push_back(SQLValue::text(c.rest));
        }
        arguments.push_back(SQLValue::integer(cursor.lastUsedAt));
        arguments.push_back(SQLValue::integer(cursor.id));
        statement.bind(arguments);
        Ids page;
        while (static_cast<std::int64_t>(page.size()) < limit && statement.step()) {
            const auto subject = statement.textView(sql::itemColumnCount);
            const bool matches = std::all_of(patterns.begin(), patterns.end(), [&](auto& p) {
                return p->search(subject) == RegexPattern::Result::match;
            });
            if (matches) {
                page.push_back(statement.int64(0));
                cursor = PageCursor{statement.int64(10), statement.int64(0)};
            }
        }
        pages.push_back(page);
        if (static_cast<std::int64_t>(page.size()) < limit) {
            return pages;
        }
    }
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int k = 0; k < times; ++k) {
        out += piece;
    }
    return out;
}

class LiteralComparison : public ::testing::Test {
  protected:
    void SetUp() override {
        std::int64_t t = 0;
        const auto text = [&](std::string body, std::int64_t uses = 1) {
            history.add(textRow(std::move(body), ++t, uses));
        };
        const auto withPreview = [&](std::string body, std::string preview) {
            Row row = textRow(std::move(body), ++t);
            row.preview = std::move(preview);
            history.add(row);
        };
        text("Hello World");
        text("HELLO there", 3);
        text("hello again, world", 3);
        text("say hello_world or helloworld");
        text("Stra\xc3\x9f"
             "e und Gr\xc3\xbc\xc3\x9f"
             "e"); // Straße und Grüße
        text("\xc3\x84\xc3\x96\xc3\x9c upper, \xc3\xa4\xc3\xb6\xc3\xbc lower");  // ÄÖÜ äöü
        text("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e text \xf0\x9f\x98\x80 done"); // 日本語 😀
        text("Caf\xc3\xa9 CAF\xc3\x89 cafe");
        // Long texts: a word inside the first 100,000 characters, one between the limits, one
        // beyond 1,000,000 characters; "é" and "ß" are two bytes per character.
        text(repeat("\xc3\xa9", 99'990) + " alpha " + repeat("\xc3\x9f", 200'000) + " omega ");
        text(repeat("a", 999'998) + "zeta Theta");
        // Invalid UTF-8: a lead byte swallows every continuation byte after it as one character,
        // while continuation bytes without a lead count one each.
        text("\xc3" + repeat("\x80", 300'000) + " kappa");
        text(repeat("\x80", 150'000) + " lambda");
        text("\x80\x80 starts mid-character, then \xff\xfe hello");
        withPreview(std::string("before\0after Hello", 18), "before");
        // Other kinds and filters.
        Row image;
        image.kind = ClipKind::image;
        image.preview = "Image 640\xc3\x97"
                        "480";
        image.keywords = "image img picture png";
        image.lastUsedAt = ++t;
        history.add(image);
        Row file = textRow("/home/me/Hello World.png\n/home/me/notes.txt", ++t);
        file.kind = ClipKind::file;
        file.keywords = "file png image img picture txt document";
        history.add(file);
        Row link = textRow("https://Example.org/hello", ++t);
        link.keywords = "link url Example.org";
        history.add(link);
        text("", 1);
        // Entries made the way capture makes them: previews, keywords and sizes by the store.
        auto& store = history.store();
        store.insertOrTouch(ClipPayload::fromText("  Mixed CASE \xc3\x9c"
                                                  "berblick\n\tHello there  "),
                            "org.example.editor", ++t);
        store.insertOrTouch(ClipPayload::fromText(repeat("word ", 900) + "Hello FINALE"),
                            std::nullopt, ++t);
        store.insertOrTouch(ClipPayload::fromText("https://Docs.Example.org/Hello?x=1"),
                            std::nullopt, ++t);
        store.insertOrTouch(
            ClipPayload::files({"/home/me/R\xc3\xa9sum\xc3\xa9 Hello.pdf", "/home/me/Photos/"}),
            std::nullopt, ++t);
    }

    History history;
};

TEST_F(LiteralComparison, FuzzyRankingIsTheLiteralQuerysRanking) {
    SearchEngine engine(history.db());
    const std::string queries[] = {
        "hello",
        "HELLO world",
        "o w",
        "stra\xc3\x9f"
        "e",
        "\xc3\xa4\xc3\xb6\xc3\xbc",
        "\xc3\x84",
        "\xe6\x97\xa5 \xf0\x9f\x98\x80",
        "caf\xc3\xa9",
        "alpha",
        "omega",
        "zeta",
        "theta",
        "kappa",
        "lambda",
        "after",
        "\x80\x80",
        "\xff\xfe",
        "e",
        "image: png",
        "png: hello",
        "pdf: hello",
        "folder: photos",
        "text: HELLO",
        "link: example",
        "links: org hello",
        "  leading and trailing  ",
    };
    for (const auto& query : queries) {
        SCOPED_TRACE(query);
        const auto expected = literalRanking(*history.db(), query);
        const auto page = engine.search(query, SearchMode::fuzzy, 1000);
        ASSERT_TRUE(page);
        EXPECT_EQ(idsOf(*page), expected);
        EXPECT_EQ(engine.rankedList()->ids, expected);
    }
}

TEST_F(LiteralComparison, RankingOfAHistoryJudgedOnTwoThreadsIsTheLiteralRanking) {
    // Enough candidates that judging moves to the worker thread part-way through.
    const std::string pieces[] = {"Alpha",  "beta", "GAMMA", "delta", "\xc3\xa9t\xc3\xa9",
                                  "al-pha", "bet",  "a_b",   "x"};
    history.db()->transaction([&] {
        for (int k = 0; k < 5000; ++k) {
            std::string text;
            for (int w = 0; w < 1 + k % 7; ++w) {
                text += pieces[(k * 7 + w * 3) % 9] + (w % 2 ? " " : "-");
            }
            history.add(textRow(text, 1000 + k, 1 + k % 4));
        }
    });
    SearchEngine engine(history.db());
    for (const std::string query : {"alpha beta", "ALP bt", "\xc3\xa9t\xc3\xa9 a", "gamma"}) {
        SCOPED_TRACE(query);
        const auto expected = literalRanking(*history.db(), query);
        ASSERT_GT(expected.size(), FuzzyRanking::batchRows);
        const auto first = engine.search(query, SearchMode::fuzzy, 60);
        ASSERT_TRUE(first);
        EXPECT_EQ(idsOf(*first), Ids(expected.begin(), expected.begin() + 60));
        // Scrolling on ranks the rest: the pages together are the whole ranking.
        Ids paged;
        for (const auto& page : allPages(engine, query, SearchMode::fuzzy, 60)) {
            paged.insert(paged.end(), page.begin(), page.end());
        }
        EXPECT_EQ(paged, expected);
        // One page of every ranked entry, fetched in several id lists, keeps the rank order.
        const auto everything = engine.search(query, SearchMode::fuzzy, 10'000);
        ASSERT_TRUE(everything);
        EXPECT_EQ(idsOf(*everything), expected);
    }
}

TEST_F(LiteralComparison, ScanPagesAreTheLiteralQuerysPages) {
    SearchEngine engine(history.db());
    const std::string queries[] = {
        "hello",
        "Hello",
        "HELLO world",
        "world",
        "hello_world",
        "o W",
        "stra\xc3\x9f"
        "e",
        "\xc3\x84\xc3\x96\xc3\x9c",
        "\xe6\x97\xa5",
        "caf\xc3\xa9",
        "alpha",
        "omega",
        "zeta",
        "Theta",
        "kappa",
        "lambda",
        "after",
        "^h",
        "e$",
        "image: hello",
        "png: world",
        "pdf: Hello",
        "folder: photos",
        "text: hello",
        "link: hello",
        "  hello  ",
    };
    for (const auto mode : {SearchMode::words, SearchMode::regex, SearchMode::caseSensitive}) {
        for (const auto& query : queries) {
            SCOPED_TRACE(std::string(label(mode)) + ": " + query);
            const auto expected = literalScanPages(*history.db(), query, mode, 2);
            EXPECT_EQ(allPages(engine, query, mode, 2), expected);
        }
    }
    // Needles of invalid UTF-8 reach only the byte-wise literal mode.
    for (const std::string query : {"\x80\x80", "\xff\xfe", "\x80"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(allPages(engine, query, SearchMode::caseSensitive, 2),
                  literalScanPages(*history.db(), query, SearchMode::caseSensitive, 2));
    }
}

// The same pages when everything past the newest row is narrowed by the trigram index: rows
// the store wrote (in the index), rows written without it and a text longer than the index's
// cut, with letters whose case partners are not ASCII.
TEST_F(LiteralComparison, PagesNarrowedByTheTrigramIndexAreTheLiteralQuerysPages) {
    auto& store = history.store();
    std::int64_t t = 1'000;
    for (const std::string text :
         {"Hello from the index", "\xe2\x84\xaa" "elvin scale and \xc5\xbf" "easide",
          "breakfast at seven", "x123yz then colour chart", "prebarpost",
          "task TASK tasks", "qzx almost"}) {
        store.insertOrTouch(ClipPayload::fromText(text), std::nullopt, ++t);
    }
    store.insertOrTouch(ClipPayload::fromText(repeat("padding ", 9'000) + "farword Hello"),
                        std::nullopt, ++t);
    store.insertOrTouch(ClipPayload::fromText(std::string("zero\0byte, then farword", 24)),
                        std::nullopt, ++t);
    history.add(textRow("written without the index: farword hello", ++t));
    for (int k = 0; k < 3; ++k) {
        store.insertOrTouch(ClipPayload::fromText("newest " + std::to_string(k)), std::nullopt,
                            ++t);
    }

    SearchEngine narrowed(history.db());
    narrowed.setDirectScanRows(1);
    const std::string queries[] = {
        "hello", "Hello", "HELLO world", "farword", "kelvin", "seaside", "breakfast",
        "Task", "tasks", "qzxjw", "index", "o W", "stra\xc3\x9f" "e", "omega", "zeta",
        "colou?r chart", "x\\d*yz", "pre(foo|bar)post", "hel+o", "^hello", "hello|qzxjw",
        "\\d{4}-\\d\\d", "text: hello", "png: world", "  hello  ",
    };
    for (const auto mode : {SearchMode::words, SearchMode::regex, SearchMode::caseSensitive}) {
        for (const auto& query : queries) {
            SCOPED_TRACE(std::string(label(mode)) + ": " + query);
            const auto expected = literalScanPages(*history.db(), query, mode, 2);
            EXPECT_EQ(allPages(narrowed, query, mode, 2), expected);
        }
    }
}

// Queries without a literal of three characters read the rows past the newest in storage order
// and put the matches back in recency order: the pages stay the literal ones when recency and
// storage order disagree (old entries used again, equal times, a clock set back), and rows left
// undecided are counted once, on the page whose range holds them.
TEST(StoredOrderScan, PagesAreTheLiteralQuerysPagesWhateverTheRecency) {
    History history;
    int undecidable = 0;
    history.db()->transaction([&] {
        for (int k = 1; k <= 400; ++k) {
            std::string text;
            switch (k % 4) {
            case 0:
                text = std::to_string(2000 + k % 30) + "-" + std::to_string(10 + k % 90);
                break;
            case 1:
                text = "note " + std::to_string(k);
                break;
            case 2:
                text = "x" + std::to_string(k) + "-0";
                break;
            default:
                text = k % 200 == 3 ? std::string(40, 'a') + "!" : std::string(k % 5 + 1, 'a');
                undecidable += k % 200 == 3;
            }
            // Mostly newer with the id, with ties, with old rows used again late and with
            // stretches where the clock went back.
            const std::int64_t lastUsed =
                k % 23 == 0 ? 10'000 + k % 3 : k % 5 == 0 ? (k * 37) % 101 : 200 + k / 2;
            history.add(textRow(text, lastUsed));
        }
    });
    struct Case {
        SearchMode mode;
        const char* query;
    };
    const Case cases[] = {
        {SearchMode::regex, "^\\d{4}-\\d\\d$"}, {SearchMode::regex, "\\d7"},
        {SearchMode::regex, "^a$|e 1"},
        {SearchMode::regex, "x\\d+-"},         {SearchMode::words, "7"},
        {SearchMode::caseSensitive, "-0"},     {SearchMode::regex, "^zz$"},
    };
    for (const std::int64_t directRows : {1, 30}) {
        SearchEngine engine(history.db());
        engine.setDirectScanRows(directRows);
        for (const auto& c : cases) {
            for (const std::int64_t limit : {1, 2, 7, 1000}) {
                SCOPED_TRACE(std::string(label(c.mode)) + ": " + c.query + ", limit " +
                             std::to_string(limit) + ", direct " + std::to_string(directRows));
                EXPECT_EQ(allPages(engine, c.query, c.mode, limit),
                          literalScanPages(*history.db(), c.query, c.mode, limit));
            }
        }
        // Every undecided row counted on exactly one page.
        std::optional<SearchContinuation> after;
        std::int64_t undecided = 0;
        Ids found;
        do {
            const auto page = engine.search("(a|aa)+$", SearchMode::regex, 10, after);
            ASSERT_TRUE(page);
            undecided += page->undecided;
            const auto ids = idsOf(*page);
            found.insert(found.end(), ids.begin(), ids.end());
            after = page->next;
        } while (after);
        EXPECT_EQ(undecided, undecidable);
        Ids expected;
        for (const auto& page : literalScanPages(*history.db(), "(a|aa)+$", SearchMode::regex, 10)) {
            expected.insert(expected.end(), page.begin(), page.end());
        }
        EXPECT_EQ(found, expected);
    }
}

// Every page of a search as the engine gives it: entries, continuation and undecided count.
std::vector<SearchPage> pagesOf(SearchEngine& engine, const std::string& query, SearchMode mode,
                                std::int64_t limit) {
    std::vector<SearchPage> pages;
    std::optional<SearchContinuation> after;
    do {
        auto page = engine.search(query, mode, limit, after);
        if (!page) {
            ADD_FAILURE() << "a search nobody cancelled came back empty";
            break;
        }
        after = page->next;
        pages.push_back(std::move(*page));
    } while (after && pages.size() < 1000);
    return pages;
}

// The parts of the engine's last storage-order read, and how many of them other threads read.
std::pair<std::size_t, std::size_t> splitOf(const SearchEngine& engine) {
    return {engine.lastScanSplit().threads, engine.lastScanSplit().readByHelpers};
}

// On a history kept in a file, the storage-order read is split by id over threads, each on a
// connection of its own: the pages (entries, continuations, undecided counts) stay the one
// thread's with holes in the ids and recency out of id order, a stop is heard, a write that
// lands after the search's snapshot began is not seen, and a caller's own transaction, whose
// writes no other connection sees, keeps the read on its connection.
TEST(StoredOrderScan, ASplitReadGivesTheOneThreadReadsPages) {
    History history(History::Storage::file);
    history.db()->transaction([&] {
        for (int k = 1; k <= 3000; ++k) {
            std::string text;
            switch (k % 5) {
            case 0:
                text = std::to_string(1900 + k % 200) + "-" + std::to_string(10 + k % 90);
                break;
            case 1:
                text = "note " + std::to_string(k);
                break;
            case 2:
                text = "x" + std::to_string(k) + "-0";
                break;
            case 3:
                text = k % 700 == 3 ? std::string(40, 'a') + "!" : "aaa";
                break;
            default:
                text = "Mixed " + std::to_string(k % 7);
            }
            const std::int64_t lastUsed =
                k % 23 == 0 ? 50'000 + k % 3 : k % 5 == 0 ? (k * 37) % 1001 : 2000 + k / 2;
            history.add(textRow(text, lastUsed));
        }
        for (std::int64_t id = 100; id < 3000; id += 97) {
            history.remove(id);
        }
    });
    SearchEngine single(history.db());
    single.setScanSplit(1, 0);
    struct Case {
        SearchMode mode;
        const char* query;
        std::vector<std::int64_t> limits;
    };
    const Case cases[] = {
        {SearchMode::regex, "^\\d{4}-\\d\\d$", {7, 5000}},
        {SearchMode::regex, "\\d7", {60}},
        {SearchMode::regex, "^a+$|e 1", {60}},
        {SearchMode::words, "7", {60}},
        {SearchMode::caseSensitive, "-0", {200}},
        {SearchMode::regex, "(a|aa)+$", {1, 60}},
        {SearchMode::regex, "^zz$", {60}},
    };
    for (const auto& [threads, directRows] : {std::pair<unsigned, std::int64_t>{2, 1}, {3, 300}}) {
        SearchEngine split(history.db());
        split.setScanSplit(threads, 0);
        for (auto* engine : {&single, &split}) {
            engine->setDirectScanRows(directRows);
        }
        ASSERT_TRUE(split.search("^zz$", SearchMode::regex, 60));
        ASSERT_EQ(splitOf(split), (std::pair<std::size_t, std::size_t>{threads, threads - 1}));
        for (const auto& c : cases) {
            for (const auto limit : c.limits) {
                SCOPED_TRACE(std::string(label(c.mode)) + ": " + c.query + ", limit " +
                             std::to_string(limit) + ", threads " + std::to_string(threads));
                const auto expected = pagesOf(single, c.query, c.mode, limit);
                EXPECT_EQ(pagesOf(split, c.query, c.mode, limit), expected);
                Ids literal;
                for (const auto& page : literalScanPages(*history.db(), c.query, c.mode, limit)) {
                    literal.insert(literal.end(), page.begin(), page.end());
                }
                Ids found;
                for (const auto& page : expected) {
                    const auto ids = idsOf(page);
                    found.insert(found.end(), ids.begin(), ids.end());
                }
                EXPECT_EQ(found, literal);
            }
        }
    }

    SearchEngine split(history.db());
    split.setScanSplit(2, 0);
    split.setDirectScanRows(300);
    const std::string query = "^\\d{4}-\\d\\d$";
    const auto whole = single.search(query, SearchMode::regex, 5000);
    ASSERT_TRUE(whole && whole->items.size() > 100);

    for (const int stopAt : {1, 3}) {
        int asked = 0;
        EXPECT_EQ(split.search(query, SearchMode::regex, 5000, std::nullopt,
                               [&] { return ++asked >= stopAt; }),
                  std::nullopt);
        EXPECT_EQ(asked, stopAt);
    }
    EXPECT_EQ(split.search(query, SearchMode::regex, 5000), whole);

    // The first ask comes while the newest 300 rows are read, after the search's snapshot began
    // and before the helper begins its own.
    const auto oldest = std::min_element(whole->items.begin(), whole->items.end(),
                                         [](const auto& a, const auto& b) { return a.id < b.id; });
    Database writer(*history.db()->path());
    bool written = false;
    const auto duringWrite =
        split.search(query, SearchMode::regex, 5000, std::nullopt, [&] {
            if (!written) {
                writer.prepare("DELETE FROM items WHERE id = ?")
                    .run({SQLValue::integer(oldest->id)});
                written = true;
            }
            return false;
        });
    ASSERT_TRUE(written && duringWrite);
    EXPECT_EQ(idsOf(*duringWrite), idsOf(*whole));
    EXPECT_EQ(duringWrite, whole);
    EXPECT_EQ(splitOf(split), (std::pair<std::size_t, std::size_t>{2, 0}));
    const auto afterWrite = split.search(query, SearchMode::regex, 5000);
    ASSERT_TRUE(afterWrite);
    EXPECT_EQ(afterWrite->items.size(), whole->items.size() - 1);
    EXPECT_EQ(splitOf(split), (std::pair<std::size_t, std::size_t>{2, 1}));

    // A statement of the caller's still reading holds the connection to the state of when it
    // began, which a write has changed since.
    {
        auto reading = history.db()->prepare("SELECT id FROM items");
        reading.bind({});
        ASSERT_TRUE(reading.step());
        const auto nextOldest =
            std::min_element(afterWrite->items.begin(), afterWrite->items.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; });
        writer.prepare("DELETE FROM items WHERE id = ?")
            .run({SQLValue::integer(nextOldest->id)});
        const auto held = split.search(query, SearchMode::regex, 5000);
        ASSERT_TRUE(held);
        EXPECT_EQ(idsOf(*held), idsOf(*afterWrite));
        EXPECT_EQ(splitOf(split).first, 1u);
    }

    // The oldest entry ("note 1") made to match, in a transaction not yet committed.
    history.db()->transaction([&] {
        history.db()->exec("UPDATE items SET text = '2024-12' WHERE id = 1");
        const auto inside = split.search(query, SearchMode::regex, 5000);
        ASSERT_TRUE(inside);
        EXPECT_EQ(inside->items.size(), afterWrite->items.size());
        EXPECT_EQ(inside, single.search(query, SearchMode::regex, 5000));
    });
}

// Typing a query on ranks only what the previous query kept, plus what was added since: the
// rankings stay the literal ones while entries come, go, are used again, and while the last
// entry is deleted and its id taken by a new one.
TEST_F(LiteralComparison, RankingsNarrowedFromThePreviousQueryAreTheLiteralRankings) {
    auto& store = history.store();
    std::int64_t t = 1'000;
    history.db()->transaction([&] {
        for (int k = 0; k < 300; ++k) {
            history.add(textRow("filler " + std::to_string(k), ++t));
        }
    });
    SearchEngine engine(history.db());
    const std::function<void()> changes[] = {
        [&] { store.insertOrTouch(ClipPayload::fromText("help wanted"), std::nullopt, ++t); },
        [&] { store.insertOrTouch(ClipPayload::fromText("Hello World"), std::nullopt, ++t); },
        [&] { history.remove(history.add(textRow("hello gone", ++t)) - 2); },
        [&] {
            history.remove(history.db()->scalarInt("SELECT max(id) FROM items").value());
            history.add(textRow("hello who took the last id", ++t));
        },
        [&] { store.insertOrTouch(ClipPayload::fromText("hello, world!"), std::nullopt, ++t); },
        [&] {},
        [&] { history.add(textRow("a new hello world entry", ++t)); },
    };
    const std::string typed[] = {"h", "he", "hel", "hello", "hello ", "hello w", "hello wo"};
    for (std::size_t k = 0; k < std::size(typed); ++k) {
        SCOPED_TRACE(typed[k]);
        changes[k]();
        ASSERT_TRUE(engine.search(typed[k], SearchMode::fuzzy, 60));
        EXPECT_EQ(engine.rankedList()->ids, literalRanking(*history.db(), typed[k]));
    }
    // A filter of its own, or a query that does not extend the last one, is ranked afresh.
    for (const std::string query : {"text: hello wo", "hello", "ello"}) {
        SCOPED_TRACE(query);
        ASSERT_TRUE(engine.search(query, SearchMode::fuzzy, 60));
        EXPECT_EQ(engine.rankedList()->ids, literalRanking(*history.db(), query));
    }
}

// A first page ranks only its own entries, skipping the score of every entry that cannot
// reach them: on a generated history (many fuzzy matches, copy counts and use times in no order
// of ids, words beyond the preview) it must be the exhaustive ranking's first page, whether
// the engine ranks afresh or narrows from the query typed before.
TEST(FuzzyFirstPage, IsTheExhaustiveRankingsFirstPage) {
    History history(History::Storage::file);
    const std::string vocabulary[] = {"pout",   "route",  "output", "trout",   "spout", "report",
                                      "poultry", "tour",  "put",    "outer",   "p-o-u", "torn",
                                      "PORT",   "about",  "pursuit", "tip",    "rot",   "up"};
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t below) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        return (seed >> 8) % below;
    };
    history.db()->transaction([&] {
        for (int k = 0; k < 3000; ++k) {
            std::string text;
            const auto words = 1 + next(9);
            for (std::uint32_t w = 0; w < words; ++w) {
                text += vocabulary[next(std::size(vocabulary))];
                text += next(4) == 0 ? "_" : " ";
            }
            if (next(10) == 0) {
                text += std::string(220, '.') + " poutr hidden"; // a word beyond the preview
            }
            // Copy counts from 0 to 6, most of them 1 (so that a page holds entries of every
            // count); use times shared by several entries.
            const std::int64_t uses = next(40) == 0 ? 0 : 1 + (next(50) == 0 ? 1 + next(5) : 0);
            Row row = textRow(text, 1000 + next(500), uses);
            history.add(row);
        }
        // Copied files whose names hold words that no text of theirs does, copied more often
        // than any text: only their previews tell that they hold every word, and they come
        // first among the entries that do.
        history.db()->exec("UPDATE items SET kind = " + std::to_string(rawValue(ClipKind::file)) +
                           ", text = NULL, preview = 'Poutr route tour.pdf', copy_count = 9 "
                           "WHERE id IN (40, 1300, 2600)");
        // Indexed as the store indexes what it inserts, so that the words of three letters
        // or more narrow the rows whose texts are read.
        history.db()->exec("INSERT INTO items_fts(rowid, body) SELECT id, text FROM items;"
                           "DELETE FROM items_unindexed;");
        // Packs of 256 previews, the newest entries left in none; one pack damaged, which
        // the search must read from the table instead.
        for (std::optional<std::int64_t> done = 0; done;) {
            done = PreviewPacks::packNext(*history.db(), *done, 256);
        }
        history.db()->exec("UPDATE preview_packs SET body = x'0700' WHERE first_id = "
                           "(SELECT first_id FROM preview_packs ORDER BY first_id LIMIT 1 "
                           "OFFSET 3)");
    });
    ASSERT_EQ(history.db()->scalarInt("SELECT count(*) FROM preview_packs"), 11);
    // "route tour": words each in a quarter of the texts, together in few of them.
    const std::string queries[] = {"p",     "po",    "pou",  "pout", "poutr",      "ptr",
                                   "out r", "o p u", "zzz",  "PORT", "text: pout", "rt",
                                   "route tour", "route tour p", "tour route p"};
    for (const std::int64_t limit : {1, 7, 60}) {
        SearchEngine typing(history.db());
        // Typing on from a ranking made from the packs narrows from its matches.
        SearchEngine packedTyping(history.db());
        packedTyping.setPackedFrom(0, 1);
        for (const auto& query : queries) {
            SCOPED_TRACE(query + " / " + std::to_string(limit));
            const auto expected = literalRanking(*history.db(), query);
            const Ids head(expected.begin(),
                           expected.begin() + std::min<std::int64_t>(limit, expected.size()));
            SearchEngine fresh(history.db());
            const auto page = fresh.search(query, SearchMode::fuzzy, limit);
            ASSERT_TRUE(page);
            EXPECT_EQ(idsOf(*page), head);
            EXPECT_EQ(page->next.has_value(), static_cast<std::int64_t>(expected.size()) > limit);
            // The same engine, one query after another (each of the first five extends the
            // one before).
            const auto typed = typing.search(query, SearchMode::fuzzy, limit);
            ASSERT_TRUE(typed);
            EXPECT_EQ(idsOf(*typed), head);
            // Every preview read on two and three threads, each ranking what it read.
            for (const unsigned threads : {2U, 3U}) {
                SearchEngine split(history.db());
                split.setScanSplit(threads, 0);
                const auto shared = split.search(query, SearchMode::fuzzy, limit);
                ASSERT_TRUE(shared);
                EXPECT_EQ(idsOf(*shared), head);
                EXPECT_EQ(shared->next.has_value(),
                          static_cast<std::int64_t>(expected.size()) > limit);
            }
            // Ranked from the packs of previews, on one thread and on three.
            for (const unsigned threads : {1U, 3U}) {
                SearchEngine packed(history.db());
                packed.setPackedFrom(0, 1);
                packed.setScanSplit(threads, 0);
                const auto fromPacks = packed.search(query, SearchMode::fuzzy, limit);
                ASSERT_TRUE(fromPacks);
                // Taken when the trigram index narrows every word to few texts (or the
                // words together), and there is no filter.
                const bool eligible = query == "poutr" || query == "ptr" || query == "zzz" ||
                                      query == "route tour";
                EXPECT_EQ(packed.lastRankedFromPacks(), eligible);
                if (eligible) {
                    EXPECT_EQ(splitOf(packed), (std::pair<std::size_t, std::size_t>{
                                                   threads, threads - 1}));
                }
                EXPECT_EQ(idsOf(*fromPacks), head);
                EXPECT_EQ(fromPacks->next.has_value(),
                          static_cast<std::int64_t>(expected.size()) > limit);
            }
            const auto packedTyped = packedTyping.search(query, SearchMode::fuzzy, limit);
            ASSERT_TRUE(packedTyped);
            EXPECT_EQ(idsOf(*packedTyped), head);
            // Looked for first among the entries holding every word, read in rank order.
            SearchEngine walking(history.db());
            walking.setExactWalkFrom(0);
            const auto walked = walking.search(query, SearchMode::fuzzy, limit);
            ASSERT_TRUE(walked);
            EXPECT_EQ(idsOf(*walked), head);
            EXPECT_EQ(walked->next.has_value(), static_cast<std::int64_t>(expected.size()) > limit);
            // A next page follows on from it as from a ranked first page.
            if (walked->next) {
                const auto second = walking.search(query, SearchMode::fuzzy, limit, walked->next);
                ASSERT_TRUE(second);
                const Ids tail(expected.begin() + limit,
                               expected.begin() +
                                   std::min<std::int64_t>(2 * limit, expected.size()));
                EXPECT_EQ(idsOf(*second), tail);
            }
        }
    }
    // The split read is taken where the index narrows the rows to read (a word of three
    // letters or more), and stops when asked, leaving the ranking before in place.
    SearchEngine split(history.db());
    split.setScanSplit(2, 0);
    ASSERT_TRUE(split.search("ptr", SearchMode::fuzzy, 60));
    EXPECT_EQ(splitOf(split), (std::pair<std::size_t, std::size_t>{2, 1}));
    int asked = 0;
    EXPECT_EQ(split.search("poutr", SearchMode::fuzzy, 60, std::nullopt,
                           [&] { return ++asked >= 1; }),
              std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(split.rankedList()->query, "ptr");
    // The first ask comes once the index has given the word's rows: the search's snapshot has
    // begun and the helper has not. A write then leaves the helper in a later state, and this
    // thread reads its span instead.
    const auto expected = literalRanking(*history.db(), "poutr");
    Database writer(*history.db()->path());
    bool written = false;
    const auto duringWrite = split.search("poutr", SearchMode::fuzzy, 60, std::nullopt, [&] {
        if (!written) {
            // The page's last entry, which would move up if read after the write.
            writer.exec("UPDATE items SET copy_count = copy_count + 7 WHERE id = " +
                        std::to_string(expected[std::min<std::size_t>(59, expected.size() - 1)]));
            written = true;
        }
        return false;
    });
    ASSERT_TRUE(written && duringWrite);
    EXPECT_EQ(idsOf(*duringWrite),
              Ids(expected.begin(), expected.begin() + std::min<std::size_t>(60, expected.size())));
    EXPECT_EQ(splitOf(split), (std::pair<std::size_t, std::size_t>{2, 0}));

    // Ranking from the packs stops when asked too, with the ranking before left in place.
    SearchEngine packed(history.db());
    packed.setPackedFrom(0, 1);
    packed.setScanSplit(2, 0);
    ASSERT_TRUE(packed.search("ptr", SearchMode::fuzzy, 60));
    for (const int stopAt : {1, 2, 5}) {
        int packAsks = 0;
        EXPECT_EQ(packed.search("poutr", SearchMode::fuzzy, 60, std::nullopt,
                                [&] { return ++packAsks >= stopAt; }),
                  std::nullopt);
        EXPECT_EQ(packAsks, stopAt);
        EXPECT_EQ(packed.rankedList()->query, "ptr");
    }

    // A page of entries holding the word is found without reading the rest: no poll of the
    // ranking's, which comes every 1,024 rows.
    SearchEngine walking(history.db());
    walking.setExactWalkFrom(0);
    int polls = 0;
    ASSERT_TRUE(walking.search("p", SearchMode::fuzzy, 60, std::nullopt, [&] {
        ++polls;
        return false;
    }));
    EXPECT_EQ(polls, 0);
    SearchEngine ranking(history.db());
    ASSERT_TRUE(ranking.search("p", SearchMode::fuzzy, 60, std::nullopt, [&] {
        ++polls;
        return false;
    }));
    EXPECT_EQ(polls, 2);
}

} // namespace

// A ranking from the packs leaves out a preview that cannot reach the page without telling
// whether it matches only once its matches are too many to list: a listed match is one the
// next query, typed on, narrows from.
TEST(FuzzyFirstPage, TypingOnFromPacksKeepsMatchesThatCouldNotReachThePage) {
    History history;
    history.db()->transaction([&] {
        history.add(textRow("x y z w", 1)); // every letter apart: scores low for "xyz"
        for (int k = 2; k <= 256; ++k) {
            history.add(textRow("plain words " + std::to_string(k), k));
        }
        for (int k = 257; k <= 276; ++k) {
            history.add(textRow("xy z " + std::to_string(k), k)); // newer, scoring higher
        }
        history.db()->exec("INSERT INTO items_fts(rowid, body) SELECT id, text FROM items;"
                           "DELETE FROM items_unindexed;");
        ASSERT_EQ(PreviewPacks::packNext(*history.db(), 0, 256), 256);
    });
    SearchEngine engine(history.db());
    engine.setPackedFrom(0, 1);
    const auto first = engine.search("xyz", SearchMode::fuzzy, 1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(engine.lastRankedFromPacks());
    EXPECT_EQ(idsOf(*first), Ids{literalRanking(*history.db(), "xyz").front()});
    const auto typedOn = engine.search("xyzw", SearchMode::fuzzy, 1);
    ASSERT_TRUE(typedOn);
    EXPECT_EQ(idsOf(*typedOn), Ids{1});
}

// Readying an engine for the first searches reads ahead while a panel waits for its first
// keystroke: it must stop within a few rows when asked, and leave nothing open that would keep
// a search from sharing its read with the helpers it opened.
TEST(FuzzyFirstPage, WarmingUpStopsWhenAskedAndLeavesTheSplitReadShared) {
    History history(History::Storage::file);
    history.addNumbered(1000);
    SearchEngine engine(history.db());
    engine.setExactWalkFrom(0);
    engine.setScanSplit(2, 0);
    engine.setDirectScanRows(1);
    int asked = 0;
    EXPECT_FALSE(engine.warmUp([&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3); // once every warmUpPollRows rows
    EXPECT_TRUE(engine.warmUp([] { return false; }));
    ASSERT_TRUE(engine.search("^zz$", SearchMode::regex, 60));
    EXPECT_EQ(splitOf(engine), (std::pair<std::size_t, std::size_t>{2, 1}));
    const auto page = engine.search("entry 99", SearchMode::fuzzy, 3);
    ASSERT_TRUE(page);
    const auto expected = literalRanking(*history.db(), "entry 99");
    EXPECT_EQ(idsOf(*page), Ids(expected.begin(), expected.begin() + 3));
}
