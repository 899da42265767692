/*
 * Tests HistoryStore::insertOrTouch and what it leaves behind. This covers use stamps, merging
 * repeated content into one entry, per-entry byte counts, the full-text index and its size limit,
 * image blobs with previews and thumbnails, and file entries with kept copies. It also covers
 * rejected payloads and failures of the database or the disk. Each test inserts through a fresh
 * StoreFixture and checks the results against the rows, the items_fts table, the blob folder and
 * the store's running total. The helpers rebuild an image payload to work out its expected blob
 * path, measure the indexed text, and check after a failure that the rows and totals still agree
 * with the disk.
 */
#include "core/analysis/ContentHasher.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>

using namespace hollowmere;
using hollowmere::test::StoreFixture;
using ::testing::HasSubstr;

namespace {

// Builds an image payload that carries only the image bytes and optional sizes. Hashing it with
// ContentHasher and passing the hash to BlobStore::relativePath yields the path the store must
// have written.
ClipPayload imagePayload(Bytes png, std::optional<std::int64_t> width = std::nullopt,
                         std::optional<std::int64_t> height = std::nullopt) {
    return ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, std::move(png),
                       width, height, std::nullopt);
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Every blob a row names exists: the invariant that faults must not break.
void expectRowsNameExistingBlobs(StoreFixture& fixture) {
    for (const auto& path : fixture.store().referencedBlobPaths()) {
        EXPECT_TRUE(std::filesystem::exists(fixture.blobRoot() / path)) << path;
    }
    // coalesce turns the NULL sum of an empty table into 0, so the check also holds when no row
    // was written.
    EXPECT_EQ(fixture.store().totalBytes(),
              fixture.scalar("SELECT coalesce(SUM(byte_size), 0) FROM items"));
}

// Length of the entry's indexed body in bytes; the cast stops a multi-byte character from counting
// as one.
std::int64_t ftsBodyLength(StoreFixture& fixture, std::int64_t id) {
    return fixture.scalar("SELECT length(CAST(body AS BLOB)) FROM items_fts WHERE rowid = ?",
                          {SQLValue::integer(id)});
}

} // namespace

TEST(HistoryStoreInsertTest, UseStampGrowsStrictlyWhateverTheClock) {
    StoreFixture fixture;
    const auto first = fixture.addText("first", 5000).item;
    EXPECT_EQ(first.createdAt, 5000);
    EXPECT_EQ(first.lastUsedAt, 5000);

    // The first entry at clock 5000 gets 5000, the second at the same clock gets 5001, and a touch
    // at 4000 gets 5002. Each new use stamp lands above every earlier one, while createdAt keeps
    // the clock value as given.
    const auto second = fixture.addText("second", 5000).item;
    EXPECT_EQ(second.createdAt, 5000);
    EXPECT_EQ(second.lastUsedAt, 5001);

    fixture.store().touch(first.id, 4000);
    const auto touched = fixture.store().item(first.id);
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->lastUsedAt, 5002);
    // A touch also counts as a use.
    EXPECT_EQ(touched->copyCount, 2);
    // The first page, ordered by last use, now starts with the touched entry.
    EXPECT_EQ(fixture.store().page(std::nullopt, 1).front().id, first.id);

    EXPECT_NO_THROW(fixture.store().touch(999, 6000)); // no such row: nothing happens
    EXPECT_EQ(fixture.store().count(), 2);
}

TEST(HistoryStoreInsertTest, SameContentTouchesTheExistingEntry) {
    StoreFixture fixture;
    auto payload = ClipPayload::fromText("  hello\n world ");
    const auto first = fixture.store().insertOrTouch(payload, "org.first", 100);
    EXPECT_TRUE(first.isNew);
    // The preview collapses the leading spaces and the inner line feed into "hello world", while
    // lineCount still counts two lines.
    EXPECT_EQ(first.item.preview, "hello world");
    EXPECT_EQ(first.item.lineCount, 2);
    EXPECT_EQ(first.item.sourceBundleID, "org.first");

    // Other formatting of the same text is the same content.
    payload.html = bytesOf("<b>hello</b>");
    // Adding HTML does not change the content's identity. The entry is touched and keeps its first
    // source, creation time and byte size, so the repeat's HTML adds no bytes.
    const auto again = fixture.store().insertOrTouch(payload, "org.second", 200);
    EXPECT_FALSE(again.isNew);
    EXPECT_EQ(again.item.id, first.item.id);
    EXPECT_EQ(again.item.copyCount, 2);
    EXPECT_EQ(again.item.lastUsedAt, 200);
    EXPECT_EQ(again.item.createdAt, 100);
    EXPECT_EQ(again.item.sourceBundleID, "org.first");
    EXPECT_EQ(again.item.byteSize, first.item.byteSize);
    EXPECT_EQ(fixture.store().count(), 1);

    // The same string as a file path list is different content.
    EXPECT_TRUE(
        fixture.store().insertOrTouch(ClipPayload::files({"/hello"}), std::nullopt, 300).isNew);
    // Both the file list and this text entry are new, though each holds the string "/hello": the
    // kind is part of the identity.
    EXPECT_TRUE(fixture.addText("/hello", 400).isNew);
}

TEST(HistoryStoreInsertTest, TextRowsCountTheirBytesAndIndexTheirText) {
    StoreFixture fixture;
    auto withRtf = ClipPayload::fromText("abcdefghij", Bytes(100, 'r'));
    const auto rtf = fixture.store().insertOrTouch(withRtf, std::nullopt, 1).item;
    // Byte size is text plus RTF, 10 + 100 = 110, but only the 10 text bytes are indexed, and
    // plain text gets no keywords.
    EXPECT_EQ(rtf.byteSize, 110);
    EXPECT_EQ(ftsBodyLength(fixture, rtf.id), 10);
    EXPECT_EQ(
        fixture.textOf("SELECT keywords FROM items WHERE id = ?", {SQLValue::integer(rtf.id)}),
        "<null>");

    auto noText = ClipPayload::fromText("", Bytes(3, 'r'), Bytes(5, 'h'));
    // With the text removed, only RTF and HTML remain. That gives 3 + 5 = 8 bytes, an empty
    // one-line preview, a NULL text column and no index row.
    noText.text.reset();
    const auto absent = fixture.store().insertOrTouch(noText, std::nullopt, 2).item;
    EXPECT_EQ(absent.preview, "");
    EXPECT_EQ(absent.lineCount, 1);
    EXPECT_EQ(absent.byteSize, 8);
    EXPECT_EQ(fixture.scalar("SELECT text IS NULL FROM items WHERE id = ?",
                             {SQLValue::integer(absent.id)}),
              1);
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM items_fts WHERE rowid = ?",
                             {SQLValue::integer(absent.id)}),
              0);

    // A URL gets keywords marking it as a link, plus its host.
    const auto link = fixture.addText("https://example.com/a", 3).item;
    EXPECT_EQ(
        fixture.textOf("SELECT keywords FROM items WHERE id = ?", {SQLValue::integer(link.id)}),
        "link url example.com");
    // 21 is the byte length of the link's text; the link adds nothing else.
    EXPECT_EQ(fixture.store().totalBytes(), 110 + 8 + 21);
}

TEST(HistoryStoreInsertTest, ImageIsStoredAsBlobWithPreviewAndThumbnail) {
    StoreFixture fixture;
    const Bytes png = test::makePng(40, 30);
    const auto stored = fixture.addImage(png, 10).item;

    EXPECT_EQ(stored.kind, ClipKind::image);
    EXPECT_EQ(stored.preview, "Image 40\u00D730");
    EXPECT_EQ(stored.width, 40);
    EXPECT_EQ(stored.height, 30);
    ASSERT_TRUE(stored.thumbnail);
    // Byte size is the PNG plus the thumbnail made from it.
    EXPECT_EQ(stored.byteSize, static_cast<std::int64_t>(png.size() + stored.thumbnail->size()));

    // The blob path comes from the content hash, so equal images share one path.
    const std::string path = BlobStore::relativePath(ContentHasher::hash(imagePayload(png)));
    EXPECT_EQ(fixture.textOf("SELECT blob_path FROM items"), path);
    EXPECT_EQ(fixture.textOf("SELECT keywords FROM items"), "image img picture png");
    EXPECT_EQ(fixture.scalar("SELECT text IS NULL FROM items"), 1);
    // An image has no text and so no index row.
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM items_fts"), 0);
    EXPECT_EQ(fixture.store().blobs()->read(path), png);

    const auto payload = fixture.store().payload(stored.id);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->png, png);
    EXPECT_FALSE(payload->isLowRes);

    // Sizes the caller knows win over the decoded ones.
    const auto given =
        fixture.store()
            .insertOrTouch(imagePayload(test::makePng(4, 4), 400, 300), std::nullopt, 20)
            .item;
    EXPECT_EQ(given.preview, "Image 400\u00D7300");
}

TEST(HistoryStoreInsertTest, UndecodableImageIsKeptWithoutSizeOrThumbnail) {
    StoreFixture fixture;
    // 1000 bytes that do not decode as an image are still kept. The preview falls back to 0×0, no
    // sizes or thumbnail are set, and the byte size is the data alone.
    const auto stored = fixture.addImage(Bytes(1000, 0x42), 10).item;
    EXPECT_EQ(stored.preview, "Image 0\u00D70");
    EXPECT_EQ(stored.byteSize, 1000);
    EXPECT_FALSE(stored.width);
    EXPECT_FALSE(stored.height);
    EXPECT_FALSE(stored.thumbnail);
    EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM items_fts"), 0);
}

TEST(HistoryStoreInsertTest, FileEntryPreviewSizeAndCopy) {
    StoreFixture fixture;
    const std::vector<std::filesystem::path> urls = {"/docs/report.pdf", "/docs/My Folder/",
                                                     "/tmp/x.txt"};
    const auto plain = fixture.store()
                           .insertOrTouch(ClipPayload::files(urls, Bytes(7, 't')), std::nullopt, 5)
                           .item;
    // The paths are stored as one text joined by line feeds: 16 + 1 + 16 + 1 + 10 = 44 bytes, so
    // the byte size is 44 plus 7 thumbnail bytes, 51.
    const std::int64_t textBytes =
        std::string("/docs/report.pdf\n/docs/My Folder/\n/tmp/x.txt").size();
    // The preview names the first file and counts the rest; lineCount has one line per path.
    EXPECT_EQ(plain.preview, "report.pdf + 2 more");
    EXPECT_EQ(plain.lineCount, 3);
    EXPECT_EQ(plain.thumbnail, Bytes(7, 't'));
    EXPECT_EQ(plain.byteSize, textBytes + 7);
    // Without a StoredCopy nothing is kept on disk, and both copy columns stay NULL.
    EXPECT_EQ(fixture.scalar("SELECT blob_path IS NULL AND copied_at IS NULL FROM items"), 1);
    EXPECT_EQ(ftsBodyLength(fixture, plain.id), textBytes);

    const StoredCopy copy{"files/6F9619FF-8B86-4011-B42D-00C04FC964FF", 1234, std::nullopt};
    const auto kept =
        fixture.store()
            .insertOrTouch(ClipPayload::files({"/srv/My Folder/"}, std::nullopt, copy),
                           std::nullopt, 6)
            .item;
    // A trailing slash marks a folder, whose preview is its last path part.
    EXPECT_EQ(kept.preview, "My Folder");
    // The byte size adds the copy's given size to the path text: 15 + 1234 = 1249.
    EXPECT_EQ(kept.byteSize,
              static_cast<std::int64_t>(std::string("/srv/My Folder/").size()) + 1234);
    EXPECT_EQ(
        fixture.textOf("SELECT blob_path FROM items WHERE id = ?", {SQLValue::integer(kept.id)}),
        copy.relativePath);
    // copied_at is taken from the insert's clock, 6, because the copy gave none.
    EXPECT_EQ(
        fixture.scalar("SELECT copied_at FROM items WHERE id = ?", {SQLValue::integer(kept.id)}),
        6);

    const auto payload = fixture.store().payload(kept.id);
    ASSERT_TRUE(payload);
    ASSERT_TRUE(payload->copy);
    // Read back, the copy carries its path and time, but the size passed in comes back as 0.
    EXPECT_EQ(*payload->copy, (StoredCopy{copy.relativePath, 0, 6}));
    ASSERT_EQ(payload->copiedFileURLs.size(), 1u);
    // The copied file URLs are listed from the folder 0 inside the copy's folder.
    EXPECT_EQ(payload->copiedFileURLs.front().parent_path(),
              fixture.blobRoot() / copy.relativePath / "0");
    const auto withoutCopy = fixture.store().payload(plain.id);
    ASSERT_TRUE(withoutCopy);
    EXPECT_FALSE(withoutCopy->copy);
    EXPECT_TRUE(withoutCopy->copiedFileURLs.empty());
}

TEST(HistoryStoreInsertTest, ContentErrorsWriteNothing) {
    struct Case {
        const char* name;
        ClipPayload payload;
        const char* message;
    };
    ClipPayload noPaths = ClipPayload::files({});
    ClipPayload onlyLineFeeds = ClipPayload::files({});
    // A list made only of line feeds splits into no paths and is rejected like an empty list.
    onlyLineFeeds.text = "\n\n";
    // A file name holding a line feed cannot survive the line-feed-joined path list.
    const ClipPayload lineFeedInName = ClipPayload::files({"/home/u/two\nlines.txt"});
    const std::vector<Case> cases = {
        {"image without data",
         ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt),
         "image payload without data"},
        {"file without paths", noPaths, "file payload without paths"},
        {"file list of line feeds", onlyLineFeeds, "file payload without paths"},
        {"line feed in a file name", lineFeedInName,
         "file payload with a path that is not absolute"},
    };
    StoreFixture fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            fixture.store().insertOrTouch(c.payload, std::nullopt, 1);
            FAIL() << "stored an invalid payload";
        } catch (const SQLiteError& error) {
            // Content errors arrive as SQLiteError with code -1, outside SQLite's own result
            // codes.
            EXPECT_EQ(error.code, -1);
            EXPECT_THAT(error.message, HasSubstr(c.message));
        }
        EXPECT_EQ(fixture.store().count(), 0);
        // Nothing reaches the disk either: the blob root stays empty after every case.
        EXPECT_TRUE(test::listTree(fixture.blobRoot()).empty());
    }
}

TEST(HistoryStoreInsertTest, FullTextSeesAtMostTheLimitEndingOnACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t indexedBytes;
    };
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600, 4 bytes
    const std::string acute = "e\xCC\x81";        // e + combining acute accent
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"; // man ZWJ woman
    // The index keeps at most 65536 bytes and backs off to a whole character. The emoji starting
    // at byte 65534 would end past the limit, so the cut is at 65534. The e at 65535 would be
    // parted from its accent, so it goes too, leaving 65535. The joined pair starting at 65530 is
    // dropped whole. Invalid bytes are not backed off from, so that cut stays at 65536.
    const std::vector<Case> cases = {
        {"exactly the limit", std::string(65536, 'a'), 65536},
        {"ascii beyond the limit", std::string(70000, 'a'), 65536},
        {"emoji across the limit", std::string(65534, 'a') + emoji + "tail", 65534},
        {"mark across the limit", std::string(65535, 'a') + acute + "tail", 65535},
        {"joined emoji across the limit", std::string(65530, 'a') + family + "tail", 65530},
        {"invalid bytes at the limit", std::string(65535, 'a') + "\xFF\xFE" + "tail", 65536},
    };
    StoreFixture fixture;
    std::int64_t now = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = fixture.addText(c.text, now++).item;
        EXPECT_EQ(ftsBodyLength(fixture, stored.id), c.indexedBytes);
        // The stored text stays whole; only the index is cut.
        EXPECT_EQ(fixture.store().payload(stored.id)->text, c.text);
    }
    // Matching sees only the indexed part.
    EXPECT_TRUE(fixture.store().search("ail", std::nullopt, 10).empty());
}

TEST(HistoryStoreInsertTest, RecopiedLowResImageGetsItsFullSizeBack) {
    StoreFixture fixture;
    const Bytes png = test::makePng(900, 700);
    const auto stored = fixture.addImage(png, 10).item;
    // The 900×700 image is shrunk once, leaving a low_res row.
    ASSERT_EQ(fixture.store().clearCache(CacheClear{std::nullopt, std::nullopt, true}, 20).images,
              1);
    const std::string lowPath = fixture.textOf("SELECT blob_path FROM items");
    ASSERT_EQ(fixture.scalar("SELECT low_res FROM items"), 1);

    // Copying the full image again restores the full-size blob at its hash path, clears low_res,
    // restores the original byte size and deletes the low-resolution file.
    const auto again = fixture.addImage(png, 30);
    EXPECT_FALSE(again.isNew);
    const std::string fullPath = BlobStore::relativePath(ContentHasher::hash(imagePayload(png)));
    EXPECT_EQ(fixture.textOf("SELECT blob_path FROM items"), fullPath);
    EXPECT_EQ(fixture.scalar("SELECT low_res FROM items"), 0);
    EXPECT_EQ(again.item.byteSize,
              static_cast<std::int64_t>(png.size() + stored.thumbnail->size()));
    EXPECT_EQ(fixture.store().blobs()->read(fullPath), png);
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / lowPath));

    // Already full size: only the use is recorded.
    const auto third = fixture.addImage(png, 40).item;
    EXPECT_EQ(third.copyCount, 3);
    EXPECT_EQ(third.lastUsedAt, 40);
    EXPECT_EQ(third.byteSize, again.item.byteSize);
    // The blob root holds only the full file and its folder, which is named by the first two
    // characters of the path.
    EXPECT_EQ(test::listTree(fixture.blobRoot()),
              (std::vector<std::string>{fullPath.substr(0, 2), fullPath}));
}

TEST(HistoryStoreInsertTest, RecopiedFilesReplaceTheirKeptCopy) {
    StoreFixture fixture;
    const std::vector<std::filesystem::path> urls = {"/a/x.txt"};
    // Both copies exist on disk before any row names them.
    test::writeFile(fixture.blobRoot() / "files/OLD/0/x.txt", "old copy");
    test::writeFile(fixture.blobRoot() / "files/NEW/0/x.txt", "new copy");
    // The first copy: 8 bytes of path text for "/a/x.txt", a 4-byte thumbnail and an 8-byte copy.
    fixture.store().insertOrTouch(
        ClipPayload::files(urls, Bytes(4, 't'), StoredCopy{"files/OLD", 8, {}}), std::nullopt, 10);

    // Re-copied without a copy: the old one stays.
    fixture.store().insertOrTouch(ClipPayload::files(urls), std::nullopt, 20);
    EXPECT_EQ(fixture.textOf("SELECT blob_path FROM items"), "files/OLD");

    const auto result = fixture.store().insertOrTouch(
        ClipPayload::files(urls, std::nullopt, StoredCopy{"files/NEW", 50, {}}), std::nullopt, 30);
    EXPECT_FALSE(result.isNew);
    EXPECT_EQ(fixture.textOf("SELECT blob_path FROM items"), "files/NEW");
    // copied_at takes the clock of the insert that brought the new copy.
    EXPECT_EQ(fixture.scalar("SELECT copied_at FROM items"), 30);
    EXPECT_EQ(result.item.byteSize, 8 + 4 + 50); // path text + first thumbnail + new copy
    // Three uses: the first insert and two repeats.
    EXPECT_EQ(result.item.copyCount, 3);
    // The replaced copy's folder is deleted.
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / "files/OLD"));
    EXPECT_TRUE(std::filesystem::exists(fixture.blobRoot() / "files/NEW/0/x.txt"));
    // The running total holds only this entry's 62 bytes.
    EXPECT_EQ(fixture.store().totalBytes(), 62);
}

TEST(HistoryStoreInsertTest, UnusualContentIsStoredIntact) {
    StoreFixture fixture;

    // Invalid UTF-8 is kept byte for byte and its valid parts are searchable.
    const std::string invalid = "caf\xC3 \xFF\xFE broken \xE2\x82 tail text";
    const auto broken = fixture.addText(invalid, 1).item;
    EXPECT_EQ(fixture.store().payload(broken.id)->text, invalid);
    // "tail" lies after the last invalid byte and is still found.
    EXPECT_EQ(fixture.store().search("tail", std::nullopt, 10).size(), 1u);
    EXPECT_FALSE(broken.preview.empty());

    // A NUL inside the text does not cut it.
    const std::string withNul("before\0after", 12);
    const auto nul = fixture.addText(withNul, 2).item;
    // The byte size counts all 12 bytes, the NUL included.
    EXPECT_EQ(nul.byteSize, 12);
    EXPECT_EQ(fixture.store().payload(nul.id)->text, withNul);

    // Ten thousand paths.
    std::vector<std::filesystem::path> many;
    for (int i = 0; i < 10000; ++i) {
        many.emplace_back("/data/set/item-" + std::to_string(i) + ".csv");
    }
    const auto files =
        fixture.store().insertOrTouch(ClipPayload::files(many), std::nullopt, 3).item;
    // The preview shows the first name and the 10000 - 1 = 9999 others.
    EXPECT_EQ(files.preview, "item-0.csv + 9999 more");
    EXPECT_EQ(files.lineCount, 10000);
    // All paths come back, in their original order.
    EXPECT_EQ(fixture.store().payload(files.id)->fileURLs(), many);

    // The database is still consistent after all of these inserts.
    EXPECT_EQ(fixture.textOf("PRAGMA integrity_check"), "ok");
}

TEST(HistoryStoreInsertTest, VeryLargeContentIsStored) {
    StoreFixture fixture;
    std::string big(50'000'000, 'x');
    // "needle" at byte 10 lies inside the indexed first 65536 bytes; "haystack" at the very end
    // does not.
    big.replace(10, 6, "needle");
    big.replace(big.size() - 8, 8, "haystack");
    const auto text = fixture.addText(big, 1).item;
    EXPECT_EQ(text.byteSize, 50'000'000);
    // The preview is capped at 200 bytes.
    EXPECT_EQ(text.preview.size(), 200u);
    EXPECT_EQ(ftsBodyLength(fixture, text.id), 65536);
    EXPECT_EQ(fixture.store().search("needle", std::nullopt, 5).size(), 1u);
    EXPECT_EQ(fixture.store().payload(text.id)->text->size(), big.size());
    // Freeing the text before allocating 200 MB keeps peak memory down.
    big.clear();
    big.shrink_to_fit();

    Bytes huge(200'000'000, 0);
    // 200 MB of zeros do not decode as an image, so the byte size is the data alone, with no
    // thumbnail.
    const auto image = fixture.addImage(huge, 2).item;
    EXPECT_EQ(image.byteSize, 200'000'000);
    const auto path = *fixture.store().referencedBlobPaths().begin();
    EXPECT_EQ(std::filesystem::file_size(fixture.blobRoot() / path), 200'000'000u);
    // remove deletes the blob file along with the row, leaving only the text's 50 000 000 bytes in
    // the total.
    fixture.store().remove({image.id});
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / path));
    EXPECT_EQ(fixture.store().totalBytes(), 50'000'000);
}

TEST(HistoryStoreInsertTest, FullDatabaseFailsTheInsertAndRecovers) {
    StoreFixture fixture;
    fixture.addText("before", 1);
    const auto pages = fixture.scalar("PRAGMA page_count");
    // Capping the page count at its current value leaves no room for the database to grow.
    fixture.db().exec("PRAGMA max_page_count = " + std::to_string(pages));

    try {
        // 100 000 bytes cannot fit, so the insert fails with SQLITE_FULL.
        fixture.addText(std::string(100'000, 'f'), 2);
        FAIL() << "insert into a full database succeeded";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code, SQLITE_FULL);
    }
    // An image's blob is written first; the failed row leaves it as an orphan, never the reverse.
    auto image = imagePayload(Bytes(300'000, 7));
    image.rtf = Bytes(100'000, 'r'); // stored with the row, so the row does not fit
    EXPECT_THROW(fixture.store().insertOrTouch(image, std::nullopt, 3), SQLiteError);
    // Only the first row remains, and every blob that a remaining row names still exists.
    EXPECT_EQ(fixture.store().count(), 1);
    expectRowsNameExistingBlobs(fixture);

    // Lifting the cap lets both inserts succeed on the same store without reopening it.
    fixture.db().exec("PRAGMA max_page_count = 1073741823");
    EXPECT_TRUE(fixture.addText(std::string(100'000, 'f'), 4).isNew);
    // The retry has to cope with any blob file the failed attempt left behind.
    EXPECT_TRUE(fixture.store().insertOrTouch(image, std::nullopt, 5).isNew);
    expectRowsNameExistingBlobs(fixture);
    EXPECT_EQ(fixture.textOf("PRAGMA integrity_check"), "ok");
}

TEST(HistoryStoreInsertTest, UnwritableBlobFolderFailsTheInsertAndRecovers) {
    StoreFixture fixture;
    const Bytes png = test::makePng(16, 16);
    const std::string path = BlobStore::relativePath(ContentHasher::hash(imagePayload(png)));
    // A file where the image's folder must go: fails for every user, root included.
    const auto obstacle = fixture.blobRoot() / path.substr(0, 2);
    test::writeFile(obstacle, "in the way");

    // Creating the folder fails with filesystem_error, which reaches the caller unchanged, and no
    // row is written.
    EXPECT_THROW(fixture.addImage(png, 1), std::filesystem::filesystem_error);
    EXPECT_EQ(fixture.store().count(), 0);

    std::filesystem::remove(obstacle);
    // Once the obstructing file is gone, the same image is stored normally.
    EXPECT_TRUE(fixture.addImage(png, 2).isNew);
    expectRowsNameExistingBlobs(fixture);
}

TEST(HistoryStoreInsertTest, FileSizeLimitDuringBlobWriteFailsTheInsertAndRecovers) {
    StoreFixture fixture;
    const Bytes big(4'000'000, 9);

    // The process may not grow any file beyond 1 MB: writes fail as on a full disk.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ would end the process when a write passes the limit; ignoring it makes the write
    // fail with an error instead.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 1'000'000;
    // Only the soft limit is lowered, so the original limit can be restored afterwards.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        fixture.addImage(big, 1);
    } catch (const std::exception&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(fixture.store().count(), 0);
    expectRowsNameExistingBlobs(fixture);
    EXPECT_TRUE(fixture.addImage(big, 2).isNew);
    expectRowsNameExistingBlobs(fixture);
    // The retried image gets id 1, since the failed attempt left no row.
    EXPECT_EQ(fixture.store().payload(1)->png, big);
}
