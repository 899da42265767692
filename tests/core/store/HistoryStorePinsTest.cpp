/*
 * Tests that pinned entries survive trimming, clearing and cache clearing, and that pin state
 * follows entries across queries, re-copies, deletes and reused ids. Each test builds its own
 * StoreFixture and adds entries with explicit use times. It pins some of them through pin(), runs
 * one operation, then checks what page(), totalBytes(), counts on items_fts and pins, and the blob
 * folder report. The last three tests drop the pins table and its pins_ad trigger. They check that
 * an older history still opens, gains pins and reaches user_version 2, that a read-only connection
 * works without pins, and that a reader that uses only the items table still reads and deletes
 * correctly.
 */
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <limits>

using namespace hollowmere;
using hollowmere::test::StoreFixture;
using hollowmere::test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Keeps the order the store returned, so results can be compared with expected id lists element by
// element.
std::vector<std::int64_t> idsOf(const std::vector<ClipItem>& items) {
    std::vector<std::int64_t> ids;
    for (const auto& item : items) {
        ids.push_back(item.id);
    }
    return ids;
}

// A kept copy of one file at files/<name>, as capture leaves it before the insert.
std::int64_t addFilesWithCopy(StoreFixture& fixture, const std::string& name, std::int64_t now) {
    // The file goes on disk before the insert, at blobRoot/files/<name>/0/a.bin, so the blob
    // folder already holds what the StoredCopy's relative path and 2000-byte size describe.
    const std::string relative = "files/" + name;
    test::writeFile(fixture.blobRoot() / relative / "0" / "a.bin", std::string(2000, 'c'));
    const auto payload = ClipPayload::files({"/src/" + name + "/a.bin"}, std::nullopt,
                                            StoredCopy{relative, 2000, std::nullopt});
    return fixture.store().insertOrTouch(payload, std::nullopt, now).item.id;
}

} // namespace

TEST(HistoryStorePinsTest, LimitsAndClearingKeepPinnedEntries) {
    // Four 10-byte entries used at 1000..4000 (positions 0..3, the last the newest).
    struct Case {
        const char* name;
        // Positions 0..3 of the entries to pin before action runs; an empty list pins nothing.
        std::vector<std::size_t> pinned;
        // The operation under test; every trim here runs at time 9000, later than every use time.
        std::function<void(HistoryStore&)> action;
        std::vector<std::size_t> left; // newest first
    };
    // Limits are written as {size in bytes, age in seconds}. With age 0 and a clock of 9000,
    // trimming keeps only the newest entry, position 3, so any other survivor listed in left must
    // be there because it was pinned.
    const std::vector<Case> cases = {
        {"age keeps a pinned old entry",
         {1},
         [](HistoryStore& s) { s.trim({std::nullopt, 0}, 9000); },
         {3, 1}},
        {"age keeps the oldest when pinned",
         {0},
         [](HistoryStore& s) { s.trim({std::nullopt, 0}, 9000); },
         {3, 0}},
        {"size 0 keeps pinned entries", {1, 2}, [](HistoryStore& s) { s.trim({0, 0}, 9000); },
         {3, 2, 1}},
        // 30 unpinned bytes against 20: one entry goes. Counting the pinned 10 bytes as well
        // would take a second one.
        {"pinned bytes do not count toward the size",
         {1},
         [](HistoryStore& s) { s.trim({20, std::nullopt}, 9000); },
         {3, 2, 1}},
        {"clearing keeps pinned entries", {0, 2}, [](HistoryStore& s) { s.clear(); }, {2, 0}},
        {"clearing with pins removes them too",
         {0, 2},
         [](HistoryStore& s) { s.clear({}, HistoryStore::PinnedEntries::remove); },
         {}},
        {"clearing without pins empties", {}, [](HistoryStore& s) { s.clear(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture fixture;
        std::vector<std::int64_t> ids;
        // Entry k is ten copies of the letter 'a'+k used at 1000*(k+1), so ids[k] matches position
        // k and every entry weighs 10 bytes.
        for (int k = 0; k < 4; ++k) {
            ids.push_back(
                fixture.addText(std::string(10, static_cast<char>('a' + k)), 1000 * (k + 1))
                    .item.id);
        }
        std::vector<std::int64_t> toPin;
        for (const auto position : c.pinned) {
            toPin.push_back(ids[position]);
        }
        // pin returns the ids it could not find; every id here is known, so the list must be
        // empty.
        EXPECT_THAT(fixture.store().pin(toPin, 5000), IsEmpty());

        c.action(fixture.store());

        // Each survivor adds 10 bytes, so the expected total is ten times the survivor count, for
        // example 30 for {3, 2, 1}.
        std::vector<std::int64_t> expected;
        std::int64_t bytes = 0;
        for (const auto position : c.left) {
            expected.push_back(ids[position]);
            bytes += 10;
        }
        EXPECT_THAT(idsOf(fixture.store().page(std::nullopt, 10)), ElementsAreArray(expected));
        EXPECT_EQ(fixture.store().totalBytes(), bytes);
        // The full-text table must lose exactly the rows that the items table lost.
        EXPECT_EQ(fixture.scalar("SELECT count(*) FROM items_fts"),
                  static_cast<std::int64_t>(expected.size()));
        // The expected pin count is the survivors that were also pinned; for "clearing with pins
        // removes them too" left is empty, so the count is 0.
        EXPECT_EQ(fixture.store().pinnedCount(),
                  static_cast<std::int64_t>(std::count_if(
                      c.left.begin(), c.left.end(), [&](std::size_t p) {
                          return std::find(c.pinned.begin(), c.pinned.end(), p) != c.pinned.end();
                      })));
    }
}

TEST(HistoryStorePinsTest, ClearingKeepsTheBlobsAndIconsOfPinnedEntries) {
    StoreFixture fixture;
    const auto pinnedImage = fixture.addImage(test::makePng(8, 8, false, 1), 1).item.id;
    fixture.addImage(test::makePng(8, 8, false, 2), 2);
    const auto pinnedFiles = addFilesWithCopy(fixture, "KEPT", 3);
    addFilesWithCopy(fixture, "GONE", 4);
    const auto pinnedLink = fixture.addText("https://pinned.example/a", 5).item.id;
    fixture.addText("https://other.example/b", 6);
    // Icons are files under favicons/ named by host; after clearing, only the one whose host
    // belongs to a pinned link entry should remain.
    test::writeFile(fixture.directory() / "favicons/pinned.example.png", "p");
    test::writeFile(fixture.directory() / "favicons/other.example.png", "o");
    fixture.store().pin({pinnedImage, pinnedFiles, pinnedLink}, 10);
    // The blob path is read before clearing and becomes the expected member of the referenced set.
    const auto imagePath = fixture.textOf("SELECT blob_path FROM items WHERE id = ?",
                                          {SQLValue::integer(pinnedImage)});

    fixture.store().clear();

    EXPECT_EQ(fixture.store().count(), 3);
    // Only the image and the file entry carry blob paths; the pinned link adds none, so the set
    // has two members.
    EXPECT_EQ(fixture.store().referencedBlobPaths(),
              (std::set<std::string>{imagePath, "files/KEPT"}));
    std::vector<std::string> files;
    // listTree also lists directories such as files/KEPT/0, so only regular files are counted.
    for (const auto& path : test::listTree(fixture.blobRoot())) {
        if (std::filesystem::is_regular_file(fixture.blobRoot() / path)) {
            files.push_back(path);
        }
    }
    EXPECT_EQ(files.size(), 2u); // the pinned image and the pinned copy's file
    EXPECT_TRUE(std::filesystem::exists(fixture.blobRoot() / "files/KEPT/0/a.bin"));
    EXPECT_TRUE(std::filesystem::exists(fixture.directory() / "favicons/pinned.example.png"));
    EXPECT_FALSE(std::filesystem::exists(fixture.directory() / "favicons/other.example.png"));
    // The payload of the image still reads.
    EXPECT_TRUE(fixture.store().payload(pinnedImage)->png.has_value());
}

TEST(HistoryStorePinsTest, CacheClearingLeavesPinnedContentWhole) {
    StoreFixture fixture;
    const auto pinnedImage = fixture.addImage(test::makePng(900, 700, false, 1), 1).item.id;
    const auto image = fixture.addImage(test::makePng(900, 700, false, 2), 2).item.id;
    const auto pinnedFiles = addFilesWithCopy(fixture, "KEPT", 3);
    const auto files = addFilesWithCopy(fixture, "GONE", 4);
    fixture.store().pin({pinnedImage, pinnedFiles}, 10);

    // There is one unpinned image and one unpinned file copy, and the result is expected to be {1,
    // 1}; the pinned pair keep their full image and their copy.
    const auto result = fixture.store().clearCache({std::nullopt, std::nullopt, true}, 100);
    EXPECT_EQ(result, (HistoryStore::CacheClearResult{1, 1}));
    EXPECT_FALSE(fixture.store().payload(pinnedImage)->isLowRes);
    EXPECT_TRUE(fixture.store().payload(image)->isLowRes);
    EXPECT_TRUE(fixture.store().payload(pinnedFiles)->copy.has_value());
    EXPECT_FALSE(fixture.store().payload(files)->copy.has_value());
    EXPECT_TRUE(std::filesystem::exists(fixture.blobRoot() / "files/KEPT/0/a.bin"));
}

TEST(HistoryStorePinsTest, PinsFollowTheirEntries) {
    StoreFixture fixture;
    const auto a = fixture.addText("alpha", 1).item.id;
    const auto b = fixture.addText("bravo", 2).item.id;
    const auto c = fixture.addText("charlie", 3).item.id;

    // Unknown ids are reported; the known ones are pinned all the same.
    EXPECT_THAT(fixture.store().pin({a, 999, b}, 50), ElementsAre(999));
    // The pins table records pinned_at per item_id; 50 is the time passed to the first pin.
    EXPECT_EQ(fixture.scalar("SELECT pinned_at FROM pins WHERE item_id = ?",
                             {SQLValue::integer(a)}),
              50);
    // Pinning again keeps the first pin time.
    fixture.store().pin({a}, 60);
    EXPECT_EQ(fixture.scalar("SELECT pinned_at FROM pins WHERE item_id = ?",
                             {SQLValue::integer(a)}),
              50);

    // Rows say whether they are pinned, whichever query read them.
    const auto page = fixture.store().page(std::nullopt, 10);
    ASSERT_EQ(page.size(), 3u);
    // page is newest first: c, which is not pinned, then b and a, both pinned above.
    EXPECT_FALSE(page[0].pinned);
    EXPECT_TRUE(page[1].pinned);
    EXPECT_TRUE(page[2].pinned);
    EXPECT_TRUE(fixture.store().item(a)->pinned);
    // "al" has two characters and is matched on previews, while "alpha" goes through full-text
    // search, so both search paths must carry the pinned flag.
    EXPECT_TRUE(fixture.store().search("al", std::nullopt, 10).at(0).pinned);
    EXPECT_TRUE(fixture.store().search("alpha", std::nullopt, 10).at(0).pinned);
    // Copying pinned content again keeps its pin.
    EXPECT_TRUE(fixture.addText("bravo", 4).item.pinned);
    // b comes before a: both were pinned at 50, and b was just used again at 4.
    EXPECT_THAT(idsOf(fixture.store().pinnedPage(std::nullopt, 10)), ElementsAre(b, a));
    // Starting after b's cursor leaves only a, so pinnedPage continues from a cursor the same way
    // page does.
    EXPECT_THAT(idsOf(fixture.store().pinnedPage(fixture.store().item(b)->cursor(), 10)),
                ElementsAre(a));

    // c is known but not pinned and is not reported; only 998, which names no entry, comes back.
    EXPECT_THAT(fixture.store().unpin({b, c, 998}), ElementsAre(998));
    EXPECT_FALSE(fixture.store().isPinned(b));
    EXPECT_TRUE(fixture.store().isPinned(a));

    // Deleting a pinned entry takes its pin along, through the store or any other writer.
    fixture.store().remove({a});
    EXPECT_EQ(fixture.scalar("SELECT count(*) FROM pins"), 0);
    fixture.store().pin({c}, 70);
    // This delete goes straight through the database, not the store, yet the pin still goes, so
    // the cleanup happens inside the database itself.
    fixture.db().exec("DELETE FROM items WHERE text = 'charlie'");
    EXPECT_EQ(fixture.scalar("SELECT count(*) FROM pins"), 0);
    // A new entry that takes a freed id is not pinned.
    EXPECT_FALSE(fixture.addText("delta", 5).item.pinned);
}

TEST(HistoryStorePinsTest, HistoryFromBeforePinsOpensAndGainsThem) {
    TempDir dir;
    {
        // The first store creates the schema and one entry. The pins table and trigger are then
        // dropped so the file looks like a history without pins. The block closes this store
        // before the file is reopened.
        HistoryStore store(dir.path());
        store.insertOrTouch(ClipPayload::fromText("kept from before"), std::nullopt, 100);
        store.db()->exec("DROP TRIGGER pins_ad; DROP TABLE pins;");
    }
    // Reopening by path brings the pins table back and sets user_version to 2, and the old entry
    // can then be pinned.
    HistoryStore store(dir.path());
    EXPECT_TRUE(store.supportsPins());
    EXPECT_EQ(store.db()->scalarInt("PRAGMA user_version"), 2);
    const auto items = store.page(std::nullopt, 10);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].pinned);
    EXPECT_THAT(store.pin({items[0].id}, 200), IsEmpty());
    EXPECT_TRUE(store.item(items[0].id)->pinned);
}

TEST(HistoryStorePinsTest, ReadOnlyConnectionWithoutPinsReadsAsBefore) {
    TempDir dir;
    {
        HistoryStore store(dir.path());
        store.insertOrTouch(ClipPayload::fromText("one"), std::nullopt, 100);
        store.db()->exec("DROP TRIGGER pins_ad; DROP TABLE pins;");
    }
    // The true argument opens the connection read-only. The store cannot add the pins table there,
    // so supportsPins is false, reads still work, pinnedCount is 0 and pin throws SQLiteError.
    auto db = std::make_shared<Database>((dir.path() / "history.sqlite").string(), true);
    HistoryStore store(db, std::make_shared<BlobStore>(dir.path() / "blobs"));
    EXPECT_FALSE(store.supportsPins());
    EXPECT_EQ(store.page(std::nullopt, 10).size(), 1u);
    EXPECT_EQ(store.pinnedCount(), 0);
    EXPECT_THROW(store.pin({1}, 5), SQLiteError);
}

TEST(HistoryStorePinsTest, PinUnawareReaderReadsAHistoryWithPins) {
    StoreFixture fixture;
    const auto image = fixture.addImage(test::makePng(8, 8), 1).item.id;
    const auto text = fixture.addText("pinned words", 2).item.id;
    fixture.addText("plain words", 3);
    fixture.store().pin({image, text}, 10);
    // "plain words" is the newest entry, which trimming keeps, so all three remain for the reader
    // below.
    fixture.store().trim({0, 0}, 100); // nothing to remove but the pinned ones

    // The statements of a reader that knows only the items table, on a connection of its own.
    Database reader((fixture.directory() / "history.sqlite").string(), true);
    const std::string columns =
        "i.id, i.kind, i.preview, i.line_count, i.thumbnail, i.width, i.height, i.byte_size,\n"
        "i.source_bundle_id, i.created_at, i.last_used_at, i.copy_count";
    auto page = reader.prepare("SELECT " + columns +
                               " FROM items i\nWHERE (i.last_used_at, i.id) < (?, ?)\n"
                               "ORDER BY i.last_used_at DESC, i.id DESC LIMIT ?");
    // Binding the largest int64 for both cursor parts starts above every row, so the first page
    // returns up to 10 rows from the top.
    const auto largest = std::numeric_limits<std::int64_t>::max();
    page.bind({SQLValue::integer(largest), SQLValue::integer(largest), SQLValue::integer(10)});
    std::vector<std::string> previews;
    while (page.step()) {
        previews.push_back(*page.text(2));
    }
    // Newest first, the same order page() gives; the image row's preview holds its dimensions.
    EXPECT_THAT(previews, ElementsAre("plain words", "pinned words", "Image 8\u00D78"));
    EXPECT_EQ(reader.scalarInt("SELECT COUNT(*) FROM items"), 3);
    // The pin-unaware reader must see the same total_bytes counter that the store keeps.
    EXPECT_EQ(reader.scalarInt("SELECT value FROM meta WHERE key = 'total_bytes'"),
              fixture.store().totalBytes());
    auto match = reader.prepare("SELECT f.rowid FROM items_fts f JOIN items i ON i.id = f.rowid "
                                "WHERE items_fts MATCH ?");
    // The term is wrapped in double quotes so that FTS reads it as a phrase and not as query
    // syntax.
    match.bind({SQLValue::text("\"pinned\"")});
    ASSERT_TRUE(match.step());
    EXPECT_EQ(match.int64(0), text);
    auto payload = reader.prepare("SELECT kind, text, rtf, html, blob_path, width, height, "
                                  "copied_at, low_res FROM items WHERE id = ?");
    payload.bind({SQLValue::integer(image)});
    ASSERT_TRUE(payload.step());
    // Column 4 is blob_path; it must name a file that exists under the blob root.
    EXPECT_TRUE(std::filesystem::is_regular_file(fixture.blobRoot() / *payload.text(4)));

    // Its own deletes and clearing run as written and leave no pin behind.
    Database writer((fixture.directory() / "history.sqlite").string());
    // This clears the history the way a pin-unaware writer would. The pins table must still end up
    // empty, because the database drops a pin along with its entry.
    writer.exec("BEGIN IMMEDIATE; DELETE FROM items; DELETE FROM items_fts; "
                "UPDATE meta SET value = 0 WHERE key = 'total_bytes'; COMMIT;");
    EXPECT_EQ(writer.scalarInt("SELECT count(*) FROM pins"), 0);
}
