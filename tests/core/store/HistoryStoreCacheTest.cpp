/*
 * Tests HistoryStore::clearCache and cacheUsage: dropping the kept copies of file entries by how
 * long ago they were used and by their size, swapping stored images for low-resolution ones, and
 * leaving everything in place when clearing fails. Each test builds its own StoreFixture and
 * inserts entries through insertOrTouch at chosen clock values. It then calls clearCache with an
 * age limit, a size limit and an images flag, and checks the counts returned against the rows, the
 * files under blobRoot and the store's running totals. addFilesWithCopy writes the copy to disk
 * before inserting, so the new row names a folder that exists.
 */
#include "core/analysis/ImageCodec.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

using namespace hollowmere;
using hollowmere::test::StoreFixture;

namespace {

// A file entry whose kept copy of `bytes` bytes lies at files/<name>, used at `now`.
std::int64_t addFilesWithCopy(StoreFixture& fixture, const std::string& name, std::int64_t bytes,
                              std::int64_t now) {
    // The row records only files/<name>. The file itself lies one level deeper, in a folder named
    // 0, so clearing has to remove the whole folder.
    const std::string relative = "files/" + name;
    test::writeFile(fixture.blobRoot() / relative / "0" / "a.bin", std::string(bytes, 'c'));
    // The copy's size comes from `bytes`, not from the file on disk. No copy time is given, so the
    // store takes it from `now`.
    const auto payload = ClipPayload::files({"/src/" + name + "/a.bin"}, Bytes(3, 't'),
                                            StoredCopy{relative, bytes, std::nullopt});
    return fixture.store().insertOrTouch(payload, std::nullopt, now).item.id;
}

// Expected byte size of a file entry once its copy is gone: the path text plus the thumbnail. The
// cast makes length count bytes rather than characters.
std::int64_t textAndThumbnail(StoreFixture& fixture, std::int64_t id) {
    return fixture.scalar("SELECT length(CAST(text AS BLOB)) + length(thumbnail) FROM items "
                          "WHERE id = ?",
                          {SQLValue::integer(id)});
}

} // namespace

TEST(HistoryStoreCacheTest, ClearingDropsKeptCopiesByAgeAndSize) {
    struct Case {
        const char* name;
        CacheClear request;
        std::int64_t now;
        std::vector<std::string> dropped;
    };
    // Entries at now 10 000: OLDBIG is 1001 bytes used at 1000, OLDSMALL is 1000 bytes used at
    // 2000, and NEW is 5000 bytes used at 9000. The size limit is strict, so OLDSMALL at exactly
    // 1000 survives "larger than 1000". The age counts in coarser units than the clock: 5 puts the
    // cut between 2000 and 9000, while 60 reaches back past every entry. Both limits together take
    // only entries that meet both. The largest possible age must select nothing rather than wrap
    // around to a cut-off after now.
    const std::vector<Case> cases = {
        {"everything", {std::nullopt, std::nullopt, false}, 10'000, {"OLDBIG", "OLDSMALL", "NEW"}},
        {"larger than 1000", {std::nullopt, 1000, false}, 10'000, {"OLDBIG", "NEW"}},
        {"unused for 5 s", {5, std::nullopt, false}, 10'000, {"OLDBIG", "OLDSMALL"}},
        {"old and large", {5, 1000, false}, 10'000, {"OLDBIG"}},
        {"nothing that old", {60, std::nullopt, false}, 10'000, {}},
        {"unused for longer than the clock counts",
         {std::numeric_limits<std::int64_t>::max(), std::nullopt, false},
         10'000,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh fixture, since the previous case deleted files and rewrote rows.
        StoreFixture fixture;
        const std::map<std::string, std::int64_t> ids = {
            {"OLDBIG", addFilesWithCopy(fixture, "OLDBIG", 1001, 1000)},
            {"OLDSMALL", addFilesWithCopy(fixture, "OLDSMALL", 1000, 2000)},
            {"NEW", addFilesWithCopy(fixture, "NEW", 5000, 9000)},
        };
        // Only files are counted. The image total stays 0 because no case sets the images flag.
        const auto result = fixture.store().clearCache(c.request, c.now);
        EXPECT_EQ(result,
                  (HistoryStore::CacheClearResult{static_cast<std::int64_t>(c.dropped.size()), 0}));
        for (const auto& [name, id] : ids) {
            const bool dropped =
                std::find(c.dropped.begin(), c.dropped.end(), name) != c.dropped.end();
            SCOPED_TRACE(name);
            // Clearing removes the entry's whole files/<name> folder, not just the file inside it.
            EXPECT_EQ(std::filesystem::exists(fixture.blobRoot() / "files" / name), !dropped);
            // A dropped copy clears both its path and its copy time, so no half-recorded copy is
            // left behind.
            EXPECT_EQ(fixture.scalar("SELECT blob_path IS NULL AND copied_at IS NULL FROM items "
                                     "WHERE id = ?",
                                     {SQLValue::integer(id)}),
                      dropped ? 1 : 0);
            const auto item = fixture.store().item(id);
            ASSERT_TRUE(item);
            if (dropped) {
                // byteSize shrinks by exactly the copy's size. For example, OLDBIG falls from path
                // text + 3 + 1001 to path text + 3.
                EXPECT_EQ(item->byteSize, textAndThumbnail(fixture, id));
                EXPECT_TRUE(fixture.store().payload(id)->copiedFileURLs.empty());
            }
        }
        // The entries themselves stay; only what they keep on disk goes.
        EXPECT_EQ(fixture.store().count(), 3);
        // The store's running total must follow every byte_size change the clearing makes.
        EXPECT_EQ(fixture.store().totalBytes(), fixture.scalar("SELECT SUM(byte_size) FROM items"));
    }
}

TEST(HistoryStoreCacheTest, FailedClearingKeepsEveryCopy) {
    StoreFixture fixture;
    addFilesWithCopy(fixture, "FIRST", 10, 1);
    const auto second = addFilesWithCopy(fixture, "SECOND", 10, 2);
    // A TEMP trigger exists only on the fixture's connection. It aborts the update of SECOND's
    // path, so the clear fails part way through the rows.
    fixture.db().exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF blob_path ON items WHEN "
                      "OLD.id = " +
                      std::to_string(second) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(fixture.store().clearCache({std::nullopt, std::nullopt, false}, 10), SQLiteError);
    // Usage and both files are unchanged, FIRST's included, even though FIRST's own update would
    // have passed. No copy may be deleted unless the whole clear is recorded.
    EXPECT_EQ(fixture.store().cacheUsage(), (CacheUsage{20, 2, 0, 0}));
    EXPECT_TRUE(std::filesystem::exists(fixture.blobRoot() / "files/FIRST/0/a.bin"));
    EXPECT_TRUE(std::filesystem::exists(fixture.blobRoot() / "files/SECOND/0/a.bin"));
}

TEST(HistoryStoreCacheTest, ImagesAreReplacedByLowResolutionOnce) {
    StoreFixture fixture;
    const Bytes opaque = test::makePng(1200, 900, false, 1);
    const Bytes translucent = test::makePng(1000, 800, true, 2);
    const Bytes tiny = test::makeSolidPng(20, 20);
    const auto opaqueId = fixture.addImage(opaque, 1).item;
    const auto translucentId = fixture.addImage(translucent, 2).item;
    const auto tinyId = fixture.addImage(tiny, 3).item;
    const auto fullPath = [&](std::int64_t id) {
        return fixture.textOf("SELECT blob_path FROM items WHERE id = ?", {SQLValue::integer(id)});
    };
    // The full paths are read before clearing so the low-resolution paths can be checked against
    // them.
    const std::string opaqueFull = fullPath(opaqueId.id);
    const std::string translucentFull = fullPath(translucentId.id);

    // Without includeImages nothing happens to images.
    EXPECT_EQ(fixture.store().clearCache({std::nullopt, std::nullopt, false}, 10).images, 0);

    const auto result = fixture.store().clearCache({std::nullopt, std::nullopt, true}, 10);
    // The small flat image cannot be made smaller and stays at full size.
    EXPECT_EQ(result, (HistoryStore::CacheClearResult{0, 2}));

    const std::string opaqueLow = fullPath(opaqueId.id);
    const std::string translucentLow = fullPath(translucentId.id);
    // The last four characters of the full path are replaced by -low.jpg for the opaque image and
    // by -low.png for the translucent one.
    EXPECT_EQ(opaqueLow, opaqueFull.substr(0, opaqueFull.size() - 4) + "-low.jpg");
    EXPECT_EQ(translucentLow, translucentFull.substr(0, translucentFull.size() - 4) + "-low.png");
    // The full-size files are gone once the low-resolution versions are recorded.
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / opaqueFull));
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / translucentFull));

    const auto low = fixture.store().payload(opaqueId.id);
    ASSERT_TRUE(low && low->png);
    EXPECT_TRUE(low->isLowRes);
    EXPECT_TRUE(ImageCodec::isJPEG(*low->png));
    const auto lowInfo = ImageCodec::info(*low->png);
    ASSERT_TRUE(lowInfo);
    // The 1200-pixel-wide opaque image ends up 640 pixels wide.
    EXPECT_EQ(lowInfo->width, 640);
    const auto item = fixture.store().item(opaqueId.id);
    EXPECT_EQ(item->byteSize,
              static_cast<std::int64_t>(low->png->size() + item->thumbnail->size()));
    EXPECT_EQ(item->preview, opaqueId.preview); // the entry still describes the original
    // The 20×20 image stays marked as full size.
    EXPECT_EQ(
        fixture.scalar("SELECT low_res FROM items WHERE id = ?", {SQLValue::integer(tinyId.id)}),
        0);

    // A second run finds nothing left to shrink: images that are already low-res are not shrunk
    // again, and the tiny one still cannot be.
    EXPECT_EQ(fixture.store().clearCache({std::nullopt, std::nullopt, true}, 20).images, 0);
    EXPECT_EQ(fixture.store().totalBytes(), fixture.scalar("SELECT SUM(byte_size) FROM items"));
}

TEST(HistoryStoreCacheTest, ImageWhoseFileIsMissingIsLeftAsItIs) {
    StoreFixture fixture;
    const auto stored = fixture.addImage(test::makePng(900, 900), 1).item;
    // With a single entry, the first referenced path is the image's blob.
    const std::string path = *fixture.store().referencedBlobPaths().begin();
    std::filesystem::remove(fixture.blobRoot() / path);

    // A missing file leaves the row untouched, with its path, low_res flag and byte size all as
    // before, and nothing is counted.
    EXPECT_EQ(fixture.store().clearCache({std::nullopt, std::nullopt, true}, 10).images, 0);
    EXPECT_EQ(fixture.textOf("SELECT blob_path FROM items"), path);
    EXPECT_EQ(fixture.scalar("SELECT low_res FROM items"), 0);
    EXPECT_EQ(fixture.store().item(stored.id)->byteSize, stored.byteSize);
}

TEST(HistoryStoreCacheTest, UsageCountsCachedPartsOnly) {
    StoreFixture fixture;
    EXPECT_EQ(fixture.store().cacheUsage(), (CacheUsage{0, 0, 0, 0}));

    addFilesWithCopy(fixture, "A", 700, 1);
    addFilesWithCopy(fixture, "B", 300, 2);
    fixture.store().insertOrTouch(ClipPayload::files({"/no/copy"}, Bytes(9, 't')), std::nullopt, 3);
    const Bytes png = test::makePng(900, 700);
    fixture.addImage(png, 4);
    fixture.addText("plain text is never cached", 5);

    const auto before = fixture.store().cacheUsage();
    // Only kept copies and images count. A and B give 700 + 300 = 1000 bytes in 2 copies, while
    // the file entry without a copy and the text entry add nothing. The image counts at the size
    // of its stored data.
    EXPECT_EQ(before, (CacheUsage{1000, 2, static_cast<std::int64_t>(png.size()), 1}));

    fixture.store().clearCache({std::nullopt, std::nullopt, true}, 10);
    const auto after = fixture.store().cacheUsage();
    // Id 4 is the image, the fourth entry inserted.
    const auto low = fixture.store().payload(4);
    ASSERT_TRUE(low && low->png && low->isLowRes);
    // After clearing, the copies are gone and the image still counts once, now at its
    // low-resolution size.
    EXPECT_EQ(after, (CacheUsage{0, 0, static_cast<std::int64_t>(low->png->size()), 1}));
    EXPECT_LT(after.imageBytes, before.imageBytes);
}

TEST(HistoryStoreCacheTest, ClearingFindsCopiesAddedByAnyWriter) {
    StoreFixture fixture;
    const std::vector<std::filesystem::path> recopied = {"/r/a.txt"};
    fixture.store().insertOrTouch(ClipPayload::files(recopied), std::nullopt, 1);
    const auto external =
        fixture.store().insertOrTouch(ClipPayload::files({"/e/b.txt"}), std::nullopt, 2).item.id;
    const CacheClear everything{std::nullopt, std::nullopt, false};
    // Neither entry has a copy yet, so nothing is dropped.
    EXPECT_EQ(fixture.store().clearCache(everything, 10).files, 0);

    // A later copy of the same files, made through this store.
    test::writeFile(fixture.blobRoot() / "files/AGAIN/0/a.txt", "a");
    // These are the same paths as the first entry, so insertOrTouch touches that row and records
    // the new copy on it. Clearing has to find the copy there.
    fixture.store().insertOrTouch(
        ClipPayload::files(recopied, std::nullopt, {{"files/AGAIN", 1, {}}}), std::nullopt, 3);
    EXPECT_EQ(fixture.store().cacheUsage().fileCount, 1);
    EXPECT_EQ(fixture.store().clearCache(everything, 10).files, 1);
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / "files/AGAIN"));

    // A copy recorded by another connection, such as a second process on the same history.
    test::writeFile(fixture.blobRoot() / "files/OTHER/0/b.txt", "b");
    {
        // A second connection on the same database file, closed at the end of the block.
        // cacheUsage and clearCache must see its update, so the copy has to be found from the rows
        // as they are now.
        Database other(fixture.db().path());
        // The update records the copy and adds its single byte to byte_size.
        other.exec("UPDATE items SET blob_path = 'files/OTHER', copied_at = 4, byte_size = "
                   "byte_size + 1 WHERE id = " +
                   std::to_string(external));
    }
    EXPECT_EQ(fixture.store().cacheUsage().fileCount, 1);
    EXPECT_EQ(fixture.store().clearCache(everything, 10).files, 1);
    EXPECT_FALSE(std::filesystem::exists(fixture.blobRoot() / "files/OTHER"));

    // A new entry with a copy, and one that comes after the history was cleared.
    fixture.store().clear();
    test::writeFile(fixture.blobRoot() / "files/NEW/0/c.txt", "c");
    fixture.store().insertOrTouch(
        ClipPayload::files({"/n/c.txt"}, std::nullopt, {{"files/NEW", 1, {}}}), std::nullopt, 5);
    EXPECT_EQ(fixture.store().clearCache(everything, 10).files, 1);
    // Everything is zero once the only copy is dropped.
    EXPECT_EQ(fixture.store().cacheUsage(), (CacheUsage{0, 0, 0, 0}));
}
