/*
 * Tests FileCopies, which copies a list of original files or folders into a BlobStore under
 * files/<UUID>/<index>/<name> when the FileCopyPolicy's byte limit allows it. make measures the
 * originals with totalSize. It makes no copy when the limit is 0, the list is empty, the size is
 * over the limit, or an item cannot be copied; on success it returns a StoredCopy with the
 * relative path and the byte count. urls maps a StoredCopy and its originals back to the copied
 * paths by path arithmetic alone. Each fixture test gets a fresh TempDir with a BlobStore rooted
 * at blobs.
 */
#include "core/store/FileCopies.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace hollowmere;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so the bytes come back unchanged.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// lstat reads a symlink's own mode rather than its target's; the 07777 mask keeps only the
// permission and special bits.
unsigned mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class FileCopiesTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    BlobStore blobs{dir / "blobs"};
};

} // namespace

// A limit of 0, or an empty list, makes no copy and does not even create the files folder.
TEST_F(FileCopiesTest, NoCopyWhenPolicyIsOffOrNothingIsGiven) {
    test::writeFile(dir / "a.txt", "0123456789");
    EXPECT_FALSE(FileCopies::make({dir / "a.txt"}, FileCopyPolicy{0}, blobs));
    EXPECT_FALSE(FileCopies::make({}, FileCopyPolicy{1000}, blobs));
    EXPECT_FALSE(fs::exists(blobs.root() / "files"));
}

// The original is readable by group and others, yet the copy is 0600 and its folders 0700, so the
// modes come from FileCopies, not from the source.
TEST_F(FileCopiesTest, CopiesFileWithinLimitUnderRandomUppercaseUUID) {
    test::writeFile(dir / "a.txt", "0123456789");
    fs::permissions(dir / "a.txt", fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
    const auto copy = FileCopies::make({dir / "a.txt"}, FileCopyPolicy{10}, blobs);
    ASSERT_TRUE(copy);
    // An uppercase version-4 UUID: the third group starts with 4, and the fourth starts with 8, 9,
    // A or B.
    const std::regex form(
        "files/[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(copy->relativePath, form)) << copy->relativePath;
    EXPECT_EQ(copy->bytes, 10);
    // make does not set copiedAt.
    EXPECT_FALSE(copy->copiedAt);
    const fs::path copied = blobs.url(copy->relativePath) / "0/a.txt";
    EXPECT_EQ(contents(copied), "0123456789");
    EXPECT_EQ(mode(copied), 0600u);
    EXPECT_EQ(mode(blobs.url(copy->relativePath)), 0700u);
    EXPECT_EQ(mode(blobs.root() / "files"), 0700u);

    // A second copy of the same file gets a new random folder, and the same 10 bytes under a limit
    // of 9 are refused.
    const auto again = FileCopies::make({dir / "a.txt"}, FileCopyPolicy{10}, blobs);
    ASSERT_TRUE(again);
    EXPECT_NE(again->relativePath, copy->relativePath);
    EXPECT_FALSE(FileCopies::make({dir / "a.txt"}, FileCopyPolicy{9}, blobs));
}

// Each original goes into its own numbered subfolder, so two files both named a.txt do not
// collide.
TEST_F(FileCopiesTest, SameNamesFromDifferentFoldersStayApartWhereUrlsSays) {
    test::writeFile(dir / "x/a.txt", "from x");
    test::writeFile(dir / "y/a.txt", "from y");
    const std::vector<fs::path> originals{dir / "x/a.txt", dir / "y/a.txt"};
    const auto copy = FileCopies::make(originals, FileCopyPolicy{1000}, blobs);
    ASSERT_TRUE(copy);
    const auto copies = FileCopies::urls(*copy, originals, blobs);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], blobs.url(copy->relativePath) / "0/a.txt");
    EXPECT_EQ(contents(copies[0]), "from x");
    EXPECT_EQ(contents(copies[1]), "from y");
}

TEST_F(FileCopiesTest, CopiesFolderWithEverythingAndLinksAsLinks) {
    test::writeFile(dir / "proj/src/main.c", "int main;");
    test::writeFile(dir / "proj/.hidden", "h");
    fs::create_directories(dir / "proj/empty");
    fs::create_symlink("src/main.c", dir / "proj/link");
    test::writeFile(dir / "big.bin", std::string(5000, 'b'));
    fs::create_symlink(dir / "big.bin", dir / "proj/outside"); // counted as a link, not 5000

    // 9 bytes for main.c and 1 for .hidden, plus each symlink counted as the length of its target
    // text. The empty folder adds nothing, and the 5000 bytes behind outside are not counted.
    const auto expected = 9 + 1 +
                          static_cast<std::int64_t>(std::string("src/main.c").size() +
                                                    (dir / "big.bin").string().size());
    EXPECT_EQ(FileCopies::totalSize({dir / "proj"}, 1'000'000), expected);

    // The trailing slash does not change the copied name: the folder still lands as 0/proj.
    const auto copy = FileCopies::make({dir / "proj/"}, FileCopyPolicy{1'000'000}, blobs);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->bytes, expected);
    const fs::path root = blobs.url(copy->relativePath) / "0/proj";
    EXPECT_EQ(FileCopies::urls(*copy, {dir / "proj/"}, blobs), std::vector<fs::path>{root});
    EXPECT_EQ(contents(root / "src/main.c"), "int main;");
    EXPECT_EQ(contents(root / ".hidden"), "h");
    EXPECT_TRUE(fs::is_directory(root / "empty"));
    EXPECT_EQ(mode(root / "src"), 0700u);
    ASSERT_TRUE(fs::is_symlink(root / "link"));
    // Links are copied as links with their target text unchanged. The relative one still resolves
    // inside the copy, and the absolute one still points at the original big.bin.
    EXPECT_EQ(fs::read_symlink(root / "link"), "src/main.c");
    EXPECT_EQ(contents(root / "link"), "int main;");
    EXPECT_EQ(fs::read_symlink(root / "outside"), dir / "big.bin");
}

// When any item fails, the folder made for this attempt is removed, so files is left empty.
TEST_F(FileCopiesTest, FailedCopyLeavesNothingBehind) {
    test::writeFile(dir / "a.txt", "a");
    fs::create_directories(dir / "odd");
    ASSERT_EQ(::mkfifo((dir / "odd/pipe").c_str(), 0600), 0);
    // The second item cannot be copied (a pipe has no content to keep).
    EXPECT_FALSE(FileCopies::make({dir / "a.txt", dir / "odd"}, FileCopyPolicy{1000}, blobs));
    EXPECT_TRUE(fs::is_empty(blobs.root() / "files"));
}

// totalSize gives the sum when it is at most the limit, and nullopt when the sum is over or any
// path cannot be measured. d holds 4 + 3 = 7 bytes in nested folders, so a and d together make 13.
TEST(FileCopiesTotalSizeTest, LimitsAndUnmeasurableItems) {
    test::TempDir dir;
    test::writeFile(dir / "a", std::string(6, 'a'));
    test::writeFile(dir / "d/b", std::string(4, 'b'));
    test::writeFile(dir / "d/e/c", std::string(3, 'c'));
    struct Case {
        std::vector<fs::path> urls;
        std::int64_t limit;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {{}, 0, 0},
        {{dir / "a"}, 6, 6},            // equal to the limit is fine
        {{dir / "a"}, 5, std::nullopt}, // one byte over
        {{dir / "a", dir / "d"}, 13, 13},
        {{dir / "a", dir / "d"}, 12, std::nullopt},
        {{dir / "d"}, 1'000'000, 7},
        {{dir / "missing"}, 1'000'000, std::nullopt},
        {{dir / "a", dir / "missing"}, 1'000'000, std::nullopt},
    };
    for (const auto& c : cases) {
        // The message names the last url and the limit so a failing case can be told apart.
        EXPECT_EQ(FileCopies::totalSize(c.urls, c.limit), c.expected)
            << (c.urls.empty() ? "" : c.urls.back().string()) << " limit " << c.limit;
    }
}

// urls builds <root>/<relativePath>/<index>/<last name> for each original in order; a trailing
// slash still yields the folder's name, as in 2/folder.
TEST(FileCopiesUrlsTest, PurePathArithmetic) {
    test::TempDir dir;
    BlobStore blobs(dir / "b");
    const StoredCopy copy{"files/U", 1, std::nullopt};
    EXPECT_EQ(FileCopies::urls(copy, {"/x/a.txt", "/y/b", "/z/folder/"}, blobs),
              (std::vector<fs::path>{dir / "b/files/U/0/a.txt", dir / "b/files/U/1/b",
                                     dir / "b/files/U/2/folder"}));
    // A damaged row's copy that lies outside the blob folder is no copy at all.
    for (const std::string path : {"../outside", "files/../../outside", "/tmp/outside"}) {
        // A path that climbs out, or an absolute one, gives an empty list instead of a path
        // outside the blob folder.
        EXPECT_TRUE(FileCopies::urls({path, 1, std::nullopt}, {"/x/a.txt"}, blobs).empty()) << path;
    }
}
