/*
 * Tests the read, remove, clear and trim paths of HistoryStore, each on its own StoreFixture.
 * Paging and searching use a keyset cursor of (last-used time, id) taken from the last item of a
 * page, and the tests walk pages with it to check that every row appears once, in descending
 * order. Search cases show short queries matched on previews and longer ones on full text. Payload
 * and item reads show how missing blobs, unknown kinds and long file lists come back. The remove,
 * clear and trim tests check rows, the full-text table, total_bytes and the blob folder together.
 */
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>

using namespace hollowmere;
using hollowmere::test::StoreFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

std::vector<std::int64_t> idsOf(const std::vector<ClipItem>& items) {
    std::vector<std::int64_t> ids;
    for (const auto& item : items) {
        ids.push_back(item.id);
    }
    return ids;
}

// Collects the preview text of each item, in the order given.
std::vector<std::string> previewsOf(const std::vector<ClipItem>& items) {
    std::vector<std::string> previews;
    for (const auto& item : items) {
        previews.push_back(item.preview);
    }
    return previews;
}

// Writes last_used_at directly in SQL, so a test sets the order page() sees without calling touch.
void setLastUsed(StoreFixture& fixture, std::int64_t id, std::int64_t lastUsedAt) {
    fixture.db()
        .prepare("UPDATE items SET last_used_at = ? WHERE id = ?")
        .run({SQLValue::integer(lastUsedAt), SQLValue::integer(id)});
}

// Text entries of the given sizes in bytes, used at the given times, oldest first.
std::vector<std::int64_t> addSized(StoreFixture& fixture,
                                   const std::vector<std::pair<int, std::int64_t>>& sizesAt) {
    // Each size becomes that many copies of one letter (a, b, c…), so an entry's byte size equals
    // its size value.
    std::vector<std::int64_t> ids;
    char letter = 'a';
    for (const auto& [size, at] : sizesAt) {
        ids.push_back(
            fixture.addText(std::string(static_cast<std::size_t>(size), letter++), at).item.id);
    }
    return ids;
}

} // namespace

TEST(HistoryStoreReadTest, PagesByRecencyWithKeysetCursor) {
    StoreFixture fixture;
    const auto a = fixture.addText("ten", 1).item.id;
    const auto b = fixture.addText("thirty", 2).item.id;
    const auto c = fixture.addText("twenty", 3).item.id;
    // The resulting history order is b (30), c (20), a (10), unlike the insertion order.
    setLastUsed(fixture, a, 10);
    setLastUsed(fixture, b, 30);
    setLastUsed(fixture, c, 20);

    const auto first = fixture.store().page(std::nullopt, 2);
    EXPECT_THAT(previewsOf(first), ElementsAre("thirty", "twenty"));
    EXPECT_EQ(first[0].lastUsedAt, 30);
    EXPECT_THAT(previewsOf(fixture.store().page(first[1].cursor(), 2)), ElementsAre("ten"));
    // The cursor (10, a) names a itself, and rows must compare strictly below it, so nothing is
    // left.
    EXPECT_TRUE(fixture.store().page(PageCursor{10, a}, 2).empty());

    const auto item = fixture.store().item(c);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->preview, "twenty");
    EXPECT_FALSE(fixture.store().item(999));
}

TEST(HistoryStoreReadTest, PagingVisitsEveryRowOnceDespiteEqualTimes) {
    StoreFixture fixture;
    for (int i = 0; i < 40; ++i) {
        const auto id = fixture.addText("entry " + std::to_string(i), i + 1).item.id;
        // i / 3 gives the times 100, 100, 100, 101, …, so inside a group only the id sets the
        // order.
        setLastUsed(fixture, id, 100 + i / 3); // groups of three share a time
    }
    const auto all = fixture.store().page(std::nullopt, 1000);
    ASSERT_EQ(all.size(), 40u);
    // The order is descending on the (lastUsedAt, id) pair.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const ClipItem& x, const ClipItem& y) {
        return std::pair(x.lastUsedAt, x.id) > std::pair(y.lastUsedAt, y.id);
    }));

    std::vector<ClipItem> walked;
    std::optional<PageCursor> cursor;
    // With pages of 7, the 40 rows fill five pages and a sixth of 5, and the empty seventh page
    // ends the loop.
    for (;;) {
        const auto page = fixture.store().page(cursor, 7);
        if (page.empty()) {
            break;
        }
        walked.insert(walked.end(), page.begin(), page.end());
        cursor = page.back().cursor();
    }
    // This compares whole ClipItems, so the walk must also return the same field values as the
    // single large page.
    EXPECT_EQ(walked, all);
}

TEST(HistoryStoreReadTest, SearchMatchesShortQueriesOnPreviewAndLongOnesOnFullText) {
    StoreFixture fixture;
    const auto percent = fixture.addText("cost: a% of total", 1).item.id;
    const auto plainA = fixture.addText("a plain sentence", 2).item.id;
    const auto underscore = fixture.addText("snake_case name", 3).item.id;
    const auto backslash = fixture.addText("C:\\path", 4).item.id;
    const auto quote = fixture.addText("they say \"hi there", 5).item.id;
    const auto longText =
        fixture.addText(std::string(300, ' ') + "Hidden Beyond The Preview", 6).item.id;
    const auto image = fixture.addImage(test::makePng(10, 10), 7).item.id;
    const auto accent = fixture.addText("caf\xC3\xA9 au lait", 8).item.id;

    struct Case {
        const char* query;
        std::vector<std::int64_t> expected; // newest first
    };
    // Short queries are taken literally: "a%" finds only the entry that contains "a%", and "_"
    // only the one with an underscore. Queries of three or more characters after trimming also
    // match text past the preview, in any ASCII case.
    const std::vector<Case> cases = {
        {"a%", {percent}},
        {"_", {underscore}},
        {"e_c", {underscore}},
        {"\\", {backslash}},
        {"im", {image}},
        {"img", {}},                   // images have no full-text row
        {"say \"hi", {quote}},         // quotes are matched, not parsed
        {"hidden beyond", {longText}}, // beyond the preview, any ASCII case
        {"HID", {longText}},
        {"  \n ain \t", {plainA}}, // trimmed to three characters
        {"\xC3\xA9", {accent}},    // one character: preview match
        {"e\xCC\x81x", {}},        // two characters, three code points
        {"no such text", {}},
        {"NOT", {}}, // query syntax is plain text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_THAT(idsOf(fixture.store().search(c.query, std::nullopt, 50)),
                    ElementsAreArray(c.expected));
    }
    // A query that trims to nothing returns the plain history page, compared field by field.
    EXPECT_EQ(fixture.store().search(" \n ", std::nullopt, 50),
              fixture.store().page(std::nullopt, 50));
}

TEST(HistoryStoreReadTest, SearchContinuesAfterCursor) {
    StoreFixture fixture;
    std::vector<std::int64_t> ids;
    // Each match entry is followed by an "other" entry used at i+100. The non-matching rows are
    // newer, so the cursor must skip them; "ma" checks the preview path and "match" the full-text
    // path.
    for (int i = 0; i < 5; ++i) {
        ids.push_back(fixture.addText("match number " + std::to_string(i), i + 1).item.id);
        fixture.addText("other " + std::to_string(i), i + 100);
    }
    for (const std::string query : {"ma", "match"}) {
        SCOPED_TRACE(query);
        const auto first = fixture.store().search(query, std::nullopt, 2);
        EXPECT_THAT(idsOf(first), ElementsAre(ids[4], ids[3]));
        const auto rest = fixture.store().search(query, first.back().cursor(), 10);
        EXPECT_THAT(idsOf(rest), ElementsAre(ids[2], ids[1], ids[0]));
    }
}

TEST(HistoryStoreReadTest, FullTextSearchOrdersCommonAndRareMatchesAlike) {
    // Hundreds of matches and a handful are found by different plans; both must page exactly
    // like the history itself, touched entries included.
    StoreFixture fixture;
    std::map<std::int64_t, std::string> texts;
    std::int64_t now = 1000;
    // Even rows contain "Common" (350 of them). Rows whose i is a multiple of 97 get "rarely": 0,
    // 97, …, 679, which makes 8 rows.
    for (int i = 0; i < 700; ++i) {
        std::string text = "row " + std::to_string(i);
        if (i % 2 == 0) {
            text += " Common";
        }
        if (i % 97 == 0) {
            text += " rarely";
        }
        texts[fixture.addText(text, now++).item.id] = text;
    }
    // Touching ids 3, 40, 77, … moves those rows to the top of the history, so the order to match
    // is not the insertion order.
    for (std::int64_t id = 3; id < 700; id += 37) {
        fixture.store().touch(id, now++);
    }
    for (const std::string query : {"common", "rarely"}) {
        SCOPED_TRACE(query);
        std::vector<std::int64_t> expected;
        // The expected order is page()'s order filtered by a lowercase substring test, so search
        // must match case-insensitively and keep that order across pages of 25.
        for (const auto& item : fixture.store().page(std::nullopt, 1000)) {
            std::string lower = texts[item.id];
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            if (lower.find(query) != std::string::npos) {
                expected.push_back(item.id);
            }
        }
        std::vector<std::int64_t> found;
        std::optional<PageCursor> cursor;
        for (;;) {
            const auto page = fixture.store().search(query, cursor, 25);
            if (page.empty()) {
                break;
            }
            for (const auto& item : page) {
                found.push_back(item.id);
            }
            cursor = page.back().cursor();
        }
        EXPECT_EQ(found, expected);
        EXPECT_GE(expected.size(), query == "common" ? 350u : 8u);
    }
}

TEST(HistoryStoreReadTest, PayloadGivesTheFullContentBack) {
    StoreFixture fixture;
    // The second and third arguments of fromText are the rtf and html that the checks below read
    // back; "org.editor" is only the source bundle id.
    const auto rich = fixture.store()
                          .insertOrTouch(ClipPayload::fromText("line one\nline two", Bytes{},
                                                               Bytes{'<', 'p', '>'}),
                                         "org.editor", 1)
                          .item.id;
    const auto payload = fixture.store().payload(rich);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->kind, ClipKind::text);
    EXPECT_EQ(payload->text, "line one\nline two");
    EXPECT_EQ(payload->rtf, Bytes{}); // zero-length, not absent
    EXPECT_EQ(payload->html, (Bytes{'<', 'p', '>'}));
    EXPECT_FALSE(payload->png);
    EXPECT_FALSE(payload->thumbnail);

    EXPECT_FALSE(fixture.store().payload(12345));

    // An image whose file is gone reads back without data instead of failing.
    const auto image = fixture.addImage(test::makePng(12, 9), 2).item.id;
    // At this point the image is the only entry with a blob, so this deletes its file without
    // going through the store.
    fixture.store().blobs()->remove({*fixture.store().referencedBlobPaths().begin()});
    const auto missing = fixture.store().payload(image);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, ClipKind::image);
    EXPECT_FALSE(missing->png);
    EXPECT_EQ(missing->width, 12);
    EXPECT_EQ(missing->height, 9);

    // A kind the store does not know reads as text.
    fixture.db().exec("UPDATE items SET kind = 7 WHERE id = " + std::to_string(rich));
    EXPECT_EQ(fixture.store().payload(rich)->kind, ClipKind::text);
    // item() maps the unknown kind the same way payload() does.
    EXPECT_EQ(fixture.store().item(rich)->kind, ClipKind::text);
}

TEST(HistoryStoreReadTest, AFileRowCarriesItsFirstFileNames) {
    // A path of about 1,500 characters: three of them pass the part of a list that rows read.
    std::string deep = "/home/u";
    while (deep.size() < 1500) {
        deep += "/folder";
    }
    struct Case {
        std::vector<std::filesystem::path> paths;
        std::vector<std::string> names;
    };
    // A name is the last path component, with a trailing slash ignored, and at most five names are
    // kept, as the seven-path case shows.
    const Case cases[] = {
        {{"/etc/hosts", "/home/u/old-report.pdf"}, {"hosts", "old-report.pdf"}},
        {{"/home/u/Photos/"}, {"Photos"}},
        {{"/a/1", "/a/2", "/a/3", "/a/4", "/a/5", "/a/6", "/a/7"}, {"1", "2", "3", "4", "5"}},
        // The third path is cut where the read stops: it is not named by a piece of itself.
        {{deep + "/one", deep + "/two", deep + "/three", "/b/four"}, {"one", "two"}},
    };
    StoreFixture fixture;
    std::int64_t at = 1;
    for (const Case& c : cases) {
        const auto id = fixture.store()
                            .insertOrTouch(ClipPayload::files(c.paths, std::nullopt, std::nullopt),
                                           std::nullopt, at++)
                            .item.id;
        // The single-item read and a page read must produce the same names.
        EXPECT_EQ(fixture.store().item(id)->fileNames, c.names);
        EXPECT_EQ(fixture.store().page(std::nullopt, 1).front().fileNames, c.names);
    }
    // A text entry that looks like a path still has no file names.
    EXPECT_TRUE(fixture.store().item(fixture.addText("/etc/hosts", at).item.id)->fileNames.empty());
}

TEST(HistoryStoreReadTest, CountAndTotalBytesNeverThrow) {
    StoreFixture fixture;
    fixture.addText("12345", 1);
    fixture.addText("123", 2);
    EXPECT_EQ(fixture.store().count(), 2);
    // A text entry's byte size is its length: 5 + 3 = 8.
    EXPECT_EQ(fixture.store().totalBytes(), 8);

    fixture.db().exec("DROP TABLE meta");
    // With meta dropped, totalBytes returns 0 instead of throwing.
    EXPECT_EQ(fixture.store().totalBytes(), 0);
}

TEST(HistoryStoreReadTest, RemoveDeletesRowsThenTheirBlobs) {
    StoreFixture fixture;
    const auto text = fixture.addText("gone soon", 1).item.id;
    const auto kept = fixture.addText("stays", 2).item.id;
    const auto image = fixture.addImage(test::makePng(8, 8), 3).item.id;
    const auto imagePath = *fixture.store().referencedBlobPaths().begin();
    // The copy's folder is written by hand, the way capture leaves it before the insert.
    test::writeFile(fixture.blobRoot() / "files/COPY/0/a.txt", "copy");
    const auto files = fixture.store()
                           .insertOrTouch(ClipPayload::files({"/a.txt"}, std::nullopt,
                                                             StoredCopy{"files/COPY", 4, {}}),
                                          std::nullopt, 4)
                           .item.id;

    // The list repeats text and includes the unknown id 999; remove accepts both.
    fixture.store().remove({text, image, text, 999, files});
    EXPECT_THAT(idsOf(fixture.store().page(std::nullopt, 10)), ElementsAre(kept));
    EXPECT_EQ(fixture.store().totalBytes(), 5);
    // group_concat over the single remaining row yields just kept's id.
    EXPECT_EQ(fixture.scalar("SELECT group_concat(rowid) FROM items_fts"), kept);
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / imagePath));
    // The whole folder of the removed entry's copy is gone, not just its file.
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / "files/COPY"));
}

TEST(HistoryStoreReadTest, FailedRemoveKeepsRowsAndBlobs) {
    StoreFixture fixture;
    const auto image = fixture.addImage(test::makePng(8, 8), 1).item.id;
    const auto text = fixture.addText("refuses to go", 2).item.id;
    const auto path = *fixture.store().referencedBlobPaths().begin();
    // The second deletion fails, after the first has run inside the transaction.
    fixture.db().exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON items WHEN OLD.id = " +
                      std::to_string(text) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(fixture.store().remove({image, text}), SQLiteError);
    EXPECT_EQ(fixture.store().count(), 2);
    // The image's file remains after the failed transaction.
    EXPECT_TRUE(std::filesystem::exists(fixture.blobRoot() / path));
}

TEST(HistoryStoreReadTest, ClearEmptiesHistoryAndBlobFolder) {
    StoreFixture fixture;
    fixture.addText("one", 500);
    fixture.addImage(test::makePng(8, 8), 600);
    // A stray file and a hidden folder that no entry references must go too.
    test::writeFile(fixture.blobRoot() / "stray.tmp", "x");
    test::writeFile(fixture.blobRoot() / ".hidden/file", "y");

    fixture.store().clear();
    EXPECT_EQ(fixture.store().count(), 0);
    EXPECT_EQ(fixture.store().totalBytes(), 0);
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM items_fts"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fixture.blobRoot()));
    // The blob root stays as an empty directory, and the schema version is unchanged.
    EXPECT_TRUE(test::listTree(fixture.blobRoot()).empty());
    EXPECT_EQ(fixture.scalar("PRAGMA user_version"), 2);

    // The use stamp starts again from the clock.
    EXPECT_EQ(fixture.addText("after", 0).item.lastUsedAt, 1);
}

TEST(HistoryStoreReadTest, ClearKeepsTheBlobsItIsToldToKeep) {
    StoreFixture fixture;
    fixture.addImage(test::makePng(8, 8), 600);
    // A kept copy made for a capture that has not reached the history yet.
    test::writeFile(fixture.blobRoot() / "files/0F0E0D0C-0000-4000-8000-000000000000/0/a.txt", "a");
    test::writeFile(fixture.blobRoot() / "stray.tmp", "x");

    // Paths named in the argument survive even though no entry references them, while stray.tmp,
    // named nowhere, is removed.
    fixture.store().clear({"files/0F0E0D0C-0000-4000-8000-000000000000"});
    EXPECT_EQ(fixture.store().count(), 0);
    std::vector<std::string> files;
    for (const auto& path : test::listTree(fixture.blobRoot())) {
        if (std::filesystem::is_regular_file(fixture.blobRoot() / path)) {
            files.push_back(path);
        }
    }
    EXPECT_THAT(files, ElementsAre("files/0F0E0D0C-0000-4000-8000-000000000000/0/a.txt"));
}

TEST(HistoryStoreReadTest, TrimRemovesLeastRecentlyUsedToFitLimits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::int64_t>> sizesAt; // oldest first
        StorageLimits limits;
        std::int64_t now;
        std::vector<std::size_t> removed; // positions in sizesAt
    };
    // Limits are {size in bytes, age in seconds}, and times are milliseconds. For "age in
    // seconds": 10500 − 6×1000 = 4500, so only the entry at 1000 is older. For "age then size":
    // the cutoff 1500 removes the 30 at 1000, then 70 > 60 removes the 50, the oldest left.
    const std::vector<Case> cases = {
        {"unlimited", {{10, 1000}, {10, 2000}}, StorageLimits::unlimited(), 9000, {}},
        {"age 0 keeps what is used now",
         {{10, 1000}, {10, 2000}, {10, 3000}},
         {std::nullopt, 0},
         2000,
         {0}},
        {"age 0 keeps the newest", {{10, 1000}, {10, 2000}}, {std::nullopt, 0}, 9000, {0}},
        {"age in seconds", {{10, 1000}, {10, 5000}, {10, 9000}}, {std::nullopt, 6}, 10500, {0}},
        {"size 0 keeps the newest", {{50, 1}, {30, 2}, {20, 3}}, {0, std::nullopt}, 10, {0, 1}},
        {"size equal to total", {{50, 1}, {30, 2}, {20, 3}}, {100, std::nullopt}, 10, {}},
        {"size drops oldest first", {{50, 1}, {30, 2}, {20, 3}}, {60, std::nullopt}, 10, {0}},
        {"age then size", {{30, 1000}, {50, 2000}, {20, 3000}}, {60, 1}, 2500, {0, 1}},
        {"age alone suffices", {{30, 1000}, {50, 2000}, {20, 3000}}, {80, 1}, 2500, {0}},
        // Ages whose milliseconds do not fit the clock reach back before every entry.
        {"largest age keeps everything",
         {{10, 1000}, {10, 2000}, {10, 3000}},
         {std::nullopt, std::numeric_limits<std::int64_t>::max()},
         1'700'000'000'000,
         {}},
        {"first age past the clock keeps everything",
         {{10, 1000}, {10, 2000}, {10, 3000}},
         {std::nullopt, std::numeric_limits<std::int64_t>::max() / 1000 + 1},
         1'700'000'000'000,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture fixture;
        // Removed positions are erased back to front so that earlier erases do not shift later
        // ones; the list is then reversed to newest first.
        const auto ids = addSized(fixture, c.sizesAt);
        std::vector<std::int64_t> expected = ids;
        for (auto it = c.removed.rbegin(); it != c.removed.rend(); ++it) {
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        std::reverse(expected.begin(), expected.end());

        // trim returns how many entries it removed.
        EXPECT_EQ(fixture.store().trim(c.limits, c.now),
                  static_cast<std::int64_t>(c.removed.size()));
        EXPECT_THAT(idsOf(fixture.store().page(std::nullopt, 10)), ElementsAreArray(expected));
    }

    StoreFixture empty;
    // Trimming an empty store removes nothing, even with both limits at 0.
    EXPECT_EQ(empty.store().trim({0, 0}, 100), 0);
}

TEST(HistoryStoreReadTest, TrimFreesBlobsOfRemovedEntries) {
    StoreFixture fixture;
    fixture.addImage(test::makePng(8, 8, false, 1), 1);
    fixture.addImage(test::makePng(8, 8, false, 2), 2);
    ASSERT_EQ(fixture.store().referencedBlobPaths().size(), 2u);
    // Both images exceed a 1-byte limit, and trimming keeps the newest one, so exactly one is
    // removed.
    EXPECT_EQ(fixture.store().trim({1, std::nullopt}, 3), 1);
    const auto kept = fixture.store().referencedBlobPaths();
    ASSERT_EQ(kept.size(), 1u);
    std::vector<std::string> files;
    for (const auto& entry : test::listTree(fixture.blobRoot())) {
        if (std::filesystem::is_regular_file(fixture.blobRoot() / entry)) {
            files.push_back(entry);
        }
    }
    // The only file left on disk is the one the surviving entry references.
    EXPECT_THAT(files, ElementsAre(*kept.begin()));
}
