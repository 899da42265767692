/*
 * Checks the store's value types: raw kind values, the joining and splitting of file payload paths
 * with fallback to kept copies, equality and hashing of payloads and items, the unlimited storage
 * limits, and HistoryStore::nowMillis against the system clock.
 */
#include "core/store/ClipItem.hpp"
#include "core/store/ClipKind.hpp"
#include "core/store/ClipPayload.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/StorageLimits.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace hollowmere;
namespace fs = std::filesystem;

TEST(ClipKindTest, RawValues) {
    EXPECT_EQ(clipKindFromRaw(0), ClipKind::text);
    EXPECT_EQ(clipKindFromRaw(1), ClipKind::image);
    EXPECT_EQ(clipKindFromRaw(2), ClipKind::file);
    // Values outside 0 to 2 give nullopt, while clipKindFromColumn maps the unknown 7 to text.
    EXPECT_EQ(clipKindFromRaw(3), std::nullopt);
    EXPECT_EQ(clipKindFromRaw(-1), std::nullopt);
    EXPECT_EQ(clipKindFromColumn(7), ClipKind::text);
}

TEST(ClipPayloadTest, FilesJoinsPathsWithoutTrailingLineFeed) {
    const auto payload = ClipPayload::files({"/a/x.txt", "/b/my folder"});
    EXPECT_EQ(payload.kind, ClipKind::file);
    EXPECT_EQ(payload.text, "/a/x.txt\n/b/my folder");
    EXPECT_EQ(payload.fileURLs(), (std::vector<fs::path>{"/a/x.txt", "/b/my folder"}));
    EXPECT_FALSE(payload.png);
    EXPECT_TRUE(payload.copiedFileURLs.empty());
    // An empty path list gives an empty, not absent, text.
    EXPECT_EQ(ClipPayload::files({}).text, "");
}

TEST(ClipPayloadTest, FileURLsDropEmptyPieces) {
    ClipPayload payload = ClipPayload::files({});
    payload.text = "\n/a\n\n/b\n";
    EXPECT_EQ(payload.fileURLs(), (std::vector<fs::path>{"/a", "/b"}));

    // A text payload gives no file URLs even when its text looks like paths, and absent text gives
    // none either.
    EXPECT_TRUE(ClipPayload::fromText("/a\n/b").fileURLs().empty());
    payload.text.reset();
    EXPECT_TRUE(payload.fileURLs().empty());
}

TEST(ClipPayloadTest, UsableFileURLsFallBackToKeptCopies) {
    test::TempDir dir;
    test::writeFile(dir / "A", "a");
    test::writeFile(dir / "copyB", "b");
    test::writeFile(dir / "copyC", "c");
    fs::create_symlink(dir / "A", dir / "linkToA");
    fs::create_symlink(dir / "missing", dir / "dangling");

    auto payload = ClipPayload::files({dir / "A", dir / "B", dir / "C"});
    payload.copiedFileURLs = {dir / "copyA", dir / "copyB"};
    // Each original is kept if it exists, else the copy at the same index if that exists. A
    // exists; B is gone, so copyB is used; C is gone and has no listed copy, so it is dropped even
    // though copyC exists on disk.
    EXPECT_EQ(payload.usableFileURLs(), (std::vector<fs::path>{dir / "A", dir / "copyB"}));

    // The existence test follows links: a dangling link counts as gone.
    auto linked = ClipPayload::files({dir / "linkToA", dir / "dangling"});
    EXPECT_EQ(linked.usableFileURLs(), (std::vector<fs::path>{dir / "linkToA"}));
}

TEST(ClipPayloadTest, TextConstructorAndEquality) {
    const auto a = ClipPayload::fromText("hello", Bytes{1}, std::nullopt);
    EXPECT_EQ(a.kind, ClipKind::text);
    EXPECT_EQ(a.rtf, Bytes{1});
    EXPECT_FALSE(a.html);
    auto b = a;
    EXPECT_EQ(a, b);
    b.isLowRes = true;
    // Changing only isLowRes breaks equality, so that flag takes part in the comparison.
    EXPECT_NE(a, b);
}

TEST(ClipItemTest, EqualityHashAndCursor) {
    ClipItem a;
    a.id = 4;
    a.preview = "x";
    a.lastUsedAt = 99;
    ClipItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ClipItem>{}(a), std::hash<ClipItem>{}(b));
    b.copyCount = 2;
    EXPECT_NE(a, b);
    // The cursor pairs lastUsedAt with id, giving {99, 4}.
    EXPECT_EQ(a.cursor(), (PageCursor{99, 4}));

    // An absent thumbnail and an empty one are different values.
    ClipItem withEmpty = a;
    withEmpty.thumbnail = Bytes{};
    EXPECT_NE(a, withEmpty);
    std::unordered_set<ClipItem> set{a, b, withEmpty};
    // All three values are pairwise unequal, so the set keeps each one.
    EXPECT_EQ(set.size(), 3u);
}

TEST(StorageLimitsTest, UnlimitedHasNoBounds) {
    EXPECT_EQ(StorageLimits::unlimited(), (StorageLimits{std::nullopt, std::nullopt}));
    // Setting only the first bound already makes the limits unequal to unlimited.
    EXPECT_NE(StorageLimits::unlimited(), (StorageLimits{10, std::nullopt}));
}

TEST(HistoryStoreClockTest, NowMillisIsCurrentTime) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto now = HistoryStore::nowMillis();
    EXPECT_GE(now, before);
    // before is taken first, so now cannot be earlier. The 5000 ms window leaves room for a slow
    // run.
    EXPECT_LT(now - before, 5000);
}
