/*
 * Checks that an entry removed with undo data can be restored to exactly its former state: the
 * same row, the same search text, the same pin and blob, and the same files on disk. Each test
 * takes snapshots before the removal and compares them after the restore. Restoring also has to
 * cope with the same content being copied again, or with the old id having been reused.
 */
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

using namespace hollowmere;
using hollowmere::test::StoreFixture;
namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The row of an entry, every column, as text; and the other tables' rows that belong to it.
std::string rowDump(StoreFixture& fixture, std::int64_t id) {
    // Every column is dumped whatever the schema is, so a column the restore skips shows up as a
    // difference.
    std::string dump;
    auto row = fixture.db().prepare("SELECT * FROM items WHERE id = ?");
    row.bind({SQLValue::integer(id)});
    if (row.step()) {
        for (int c = 0; c < sqlite3_column_count(row.handle()); ++c) {
            // NULL is written apart from quoted text, so a NULL and an empty string do not compare
            // equal.
            dump += row.isNull(c) ? "NULL|" : "'" + row.text(c).value_or("") + "'|";
        }
    }
    // textOf gives "<no row>" when the search index has lost the entry.
    dump += " fts:" + fixture.textOf("SELECT body FROM items_fts WHERE rowid = ?",
                                     {SQLValue::integer(id)});
    dump += " unindexed:" + std::to_string(fixture.scalar(
                                "SELECT count(*) FROM items_unindexed WHERE id = ?",
                                {SQLValue::integer(id)}));
    // scalar falls back to -1, so an unpinned entry dumps "pin:-1".
    dump += " pin:" + std::to_string(fixture.scalar("SELECT pinned_at FROM pins WHERE item_id = ?",
                                                    {SQLValue::integer(id)}));
    return dump;
}

} // namespace

TEST(HistoryStoreUndoTest, AnImageEntryComesBackWithItsBlobByteForByte) {
    StoreFixture fixture;
    // A 300 by 200 image with alpha from seed 7: random pixels, so it is large and barely
    // compresses.
    const Bytes png = test::makePng(300, 200, true, 7);
    fixture.addText("older", 10);
    const auto image = fixture.addImage(png, 20).item;
    // The same bytes touch the existing entry rather than adding one, so the history holds three
    // entries.
    fixture.addImage(png, 30); // copied again: two uses
    fixture.addText("newer", 40);
    fixture.store().pin({image.id}, 35);
    const auto before = fixture.store().item(image.id).value();
    const auto rowBefore = rowDump(fixture, image.id);
    const auto total = fixture.store().totalBytes();
    const auto blobPath = fixture.textOf("SELECT blob_path FROM items WHERE id = ?",
                                         {SQLValue::integer(image.id)});

    const auto deleted = fixture.store().removeKeepingUndo(image.id);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(fixture.store().item(image.id));
    // The blob really is deleted, so the restore has to write the bytes back.
    EXPECT_FALSE(fs::exists(fixture.blobRoot() / blobPath)) << "deleting deletes the file";
    // The store's byte total falls by exactly the removed entry's size.
    EXPECT_EQ(fixture.store().totalBytes(), total - before.byteSize);

    const auto restored = fixture.store().restore(*deleted);
    EXPECT_EQ(restored, before); // id, counts, use time, thumbnail, pin
    EXPECT_EQ(rowDump(fixture, image.id), rowBefore);
    EXPECT_EQ(fixture.store().payload(image.id)->png, png);
    // The rewritten blob must come back readable and writable by its owner only.
    EXPECT_EQ(test::modeOf(fixture.blobRoot() / blobPath), 0600u);
    EXPECT_EQ(fixture.store().totalBytes(), total);
    // Back in its place by its use time, between the entries used before and after it.
    const auto page = fixture.store().page(std::nullopt, 10);
    // The three entries are "older", the image and "newer"; the image must sit in the middle slot.
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[1].id, image.id);
    // Exactly one entry refers to the blob path after the restore.
    EXPECT_EQ(fixture.store().referencedBlobPaths().count(blobPath), 1u);
}

TEST(HistoryStoreUndoTest, TextAndFileEntriesComeBackWithEveryFormAndCopy) {
    StoreFixture fixture;
    const std::string rtf = "{\\rtf1 rich}";
    const std::string html = "<b>rich</b>";
    const auto text =
        fixture.store()
            .insertOrTouch(ClipPayload::fromText("rich text body", Bytes(rtf.begin(), rtf.end()),
                                                 Bytes(html.begin(), html.end())),
                           std::string("org.example.Writer"), 100)
            .item;
    // A kept copy with a nested folder, a read-only file and a link, as capture makes them.
    const std::string copy = "files/5A5A5A5A-0000-4000-8000-000000000000";
    // A copy folder is built by hand before the entry that owns it is inserted.
    test::writeFile(fixture.blobRoot() / copy / "0/dir/inner.txt", "inner");
    test::writeFile(fixture.blobRoot() / copy / "0/dir/locked.txt", "locked");
    // Owner-read only; the check later expects mode 0400 after the round trip.
    fs::permissions(fixture.blobRoot() / copy / "0/dir/locked.txt", fs::perms::owner_read);
    // A relative link, which must come back as a link with the same target rather than as a copy
    // of the file.
    fs::create_symlink("inner.txt", fixture.blobRoot() / copy / "0/dir/link");
    const auto files =
        fixture.store()
            .insertOrTouch(ClipPayload::files({"/src/dir"}, Bytes(4, 't'), StoredCopy{copy, 11, 5}),
                           std::nullopt, 200)
            .item;
    // Sorted snapshot of every path under the blob root, to compare after both entries have been
    // removed and restored.
    const auto tree = test::listTree(fixture.blobRoot());

    // Each entry is removed and restored before the next one is tried.
    for (const auto& entry : {text, files}) {
        SCOPED_TRACE(entry.preview);
        const auto rowBefore = rowDump(fixture, entry.id);
        const auto payloadBefore = fixture.store().payload(entry.id);
        const auto deleted = fixture.store().removeKeepingUndo(entry.id);
        ASSERT_TRUE(deleted);
        EXPECT_EQ(fixture.store().restore(*deleted), entry);
        EXPECT_EQ(rowDump(fixture, entry.id), rowBefore);
        // Every form of the payload (plain text, RTF, HTML, file list) must come back equal.
        EXPECT_EQ(fixture.store().payload(entry.id), payloadBefore);
    }
    EXPECT_EQ(test::listTree(fixture.blobRoot()), tree);
    EXPECT_EQ(contentsOf(fixture.blobRoot() / copy / "0/dir/locked.txt"), "locked");
    EXPECT_EQ(test::modeOf(fixture.blobRoot() / copy / "0/dir/locked.txt"), 0400u);
    EXPECT_EQ(fs::read_symlink(fixture.blobRoot() / copy / "0/dir/link"), "inner.txt");
    // The full text is searchable again.
    EXPECT_EQ(fixture.store().search("text body", std::nullopt, 10).size(), 1u);
}

TEST(HistoryStoreUndoTest, RestoringAfterTheHistoryMovedOn) {
    StoreFixture fixture;
    const auto first = fixture.addText("first", 10).item;
    fixture.addText("last", 20);

    // An id with no entry gives no undo data.
    EXPECT_FALSE(fixture.store().removeKeepingUndo(999));

    // The same content copied again since: that entry stays as it is.
    auto deleted = fixture.store().removeKeepingUndo(first.id);
    ASSERT_TRUE(deleted);
    // After the removal the same text is copied again, so it becomes a live entry with a new use
    // time.
    const auto again = fixture.addText("first", 30).item;
    // The restore does not add a duplicate; it returns the entry that exists now.
    EXPECT_EQ(fixture.store().restore(*deleted), again);
    EXPECT_EQ(fixture.store().count(), 2);

    // Its id taken by a newer entry: it comes back under another one.
    StoreFixture other;
    other.addText("a", 10);
    const auto b = other.addText("b", 20).item;
    const auto gone = other.store().removeKeepingUndo(b.id);
    ASSERT_TRUE(gone);
    // The new entry takes the freed id, as the assertion checks.
    ASSERT_EQ(other.addText("taker", 30).item.id, b.id);
    const auto restored = other.store().restore(*gone);
    EXPECT_NE(restored.id, b.id);
    EXPECT_EQ(restored.preview, "b");
    EXPECT_EQ(restored.lastUsedAt, b.lastUsedAt);
    EXPECT_EQ(other.store().count(), 3);
    // The total is the byte sizes of "a", "b" and "taker": 1 + 1 + 5 = 7.
    EXPECT_EQ(other.store().totalBytes(), 7);
}
