/*
 * Tests BlobStore against a real temporary folder. They cover the private modes of the root and
 * its folders, the hash-to-path layout and url joining. They check that write never replaces an
 * existing file and leaves nothing behind when it fails, that read accepts only regular files
 * inside the root, and that links are never followed out. They also cover remove, deleteAll and
 * the counts sweepOrphans returns. Helpers snapshot a folder as a set of relative paths, read
 * permission bits, and cap the file size so a write fails partway.
 */
#include "core/store/BlobStore.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace hollowmere;
namespace fs = std::filesystem;

namespace {

// Every entry below `root`, as relative paths with "/" (directories end in "/").
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    // By default the iterator does not descend through directory links. A linked folder is
    // therefore listed once, and because is_directory follows links, the is_symlink check keeps
    // the trailing "/" off it.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = entry.path().lexically_relative(root).generic_string();
        if (entry.is_directory() && !entry.is_symlink()) {
            rel += "/";
        }
        out.insert(rel);
    }
    return out;
}

unsigned mode(const fs::path& path) {
    // lstat reports the entry itself, so a link's own mode is read rather than its target's. A
    // failed call is recorded as a test failure but still returns the masked bits.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string contents(const fs::path& path) {
    // A missing file opens as a failed stream and gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Makes writes beyond `limit` bytes fail with EFBIG, like a disk that fills up mid-write.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored first, so a write past the limit fails with EFBIG instead of ending the
    // process. The destructor restores the limit before the handler, in reverse order of setup.
    explicit FileSizeLimit(rlim_t limit) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tight = previous_;
        tight.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

// Both the root and the intermediate "data" folder must be 0700. Constructing again on the
// existing root must not throw.
TEST(BlobStoreTest, CreatesPrivateRootWithParentsAndAcceptsExistingOne) {
    test::TempDir dir;
    const fs::path root = dir / "data/blobs";
    BlobStore store(root);
    EXPECT_EQ(store.root(), root);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(mode(root), 0700u);
    EXPECT_EQ(mode(dir / "data"), 0700u);
    EXPECT_NO_THROW(BlobStore{root});
}

TEST(BlobStoreTest, RootBlockedByFileThrows) {
    test::TempDir dir;
    test::writeFile(dir / "blobs", "not a folder");
    EXPECT_THROW(BlobStore{dir / "blobs"}, fs::filesystem_error);
}

// A 32-byte hash gives 64 lowercase hex digits. The folder is the hex of the first byte, so 0a, 30
// bytes of 11, then ff give "0a/" followed by the full hex and ".png".
TEST(BlobStoreTest, RelativePathIsTwoDigitFolderAndFullHex) {
    Bytes hash(32, 0x11);
    hash[0] = 0x0a;
    hash[31] = 0xff;
    const std::string hex = "0a" + std::string(60, '1') + "ff";
    EXPECT_EQ(BlobStore::relativePath(hash), "0a/" + hex + ".png");
}

TEST(BlobStoreTest, UrlAppendsBelowRoot) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    EXPECT_EQ(store.url("ab/x.png"), dir / "b/ab/x.png");
    // A leading "/" still resolves below the root rather than as an absolute path.
    EXPECT_EQ(store.url("/ab/x.png"), dir / "b/ab/x.png");
}

TEST(BlobStoreTest, WriteCreatesFolderAndPrivateFileAndNeverRewrites) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    store.write(bytes("first"), "ab/x.png");
    EXPECT_EQ(mode(dir / "b/ab"), 0700u);
    EXPECT_EQ(mode(dir / "b/ab/x.png"), 0600u);
    // The second write carries different bytes, yet it neither throws nor replaces the file: the
    // read still gives "first".
    EXPECT_NO_THROW(store.write(bytes("second, longer"), "ab/x.png"));
    EXPECT_EQ(store.read("ab/x.png"), bytes("first"));
    EXPECT_EQ(tree(dir / "b"), (std::set<std::string>{"ab/", "ab/x.png"})); // no temporary left
}

TEST(BlobStoreTest, WriteOfEmptyBytesGivesEmptyFile) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    store.write({}, "ab/empty.png");
    EXPECT_EQ(store.read("ab/empty.png"), Bytes{});
}

TEST(BlobStoreTest, WriteFailuresThrowAndLeaveNothing) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    // A file where the folder should be: the folder cannot be made.
    test::writeFile(dir / "b/cd", "in the way");
    // "cd" exists as a regular file, so the blob folder cannot be created there.
    EXPECT_THROW(store.write(bytes("x"), "cd/y.png"), fs::filesystem_error);
    // Paths that would leave the root are refused.
    EXPECT_THROW(store.write(bytes("x"), "../escape.png"), fs::filesystem_error);
    EXPECT_THROW(store.write(bytes("x"), ""), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "escape.png"));
    // Only the blocking file "cd" remains (no trailing "/"), so none of the three failed writes
    // created anything.
    EXPECT_EQ(tree(dir / "b"), std::set<std::string>{"cd"});
}

TEST(BlobStoreTest, WriteThatRunsOutOfSpaceLeavesNoPartialFileAndLaterWriteWorks) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    fs::create_directories(dir / "b/ab");
    // 64 KiB against a 4096-byte cap. The folder is made beforehand, so the only possible leftover
    // is a partial file.
    const Bytes big(64 * 1024, 0x5a);
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(store.write(big, "ab/x.png"), fs::filesystem_error);
    }
    // The cap is lifted when the block ends, before this check and the retry.
    EXPECT_EQ(tree(dir / "b"), std::set<std::string>{"ab/"});
    store.write(big, "ab/x.png");
    EXPECT_EQ(store.read("ab/x.png"), big);
}

TEST(BlobStoreTest, ReadGivesAbsentForAnythingButARegularFile) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    test::writeFile(dir / "outside.png", "secret");
    fs::create_directories(dir / "b/ab");
    ::mkfifo((dir / "b/ab/pipe").c_str(), 0600);
    // A missing file, a folder, a FIFO and a path leaving the root all read as absent.
    for (const std::string path : {"ab/missing.png", "ab", "ab/pipe", "../outside.png"}) {
        EXPECT_FALSE(store.read(path)) << path;
    }
}

// Links put in place of a blob or of a folder of blobs lead out of the folder: reading,
// writing, removing and sweeping never go through them, and a link that is itself the item
// is removed as a link.
TEST(BlobStoreTest, LinksInsideTheFolderAreNeverFollowedOut) {
    // "cd" and "files" are folder links to "out", and "ab/link.png" is a file link to a secret
    // outside the root.
    test::TempDir dir;
    BlobStore store(dir / "b");
    test::writeFile(dir / "out/secret.png", "secret");
    test::writeFile(dir / "out/U/0/mine.txt", "mine");
    test::writeFile(dir / "out/other/keep.txt", "keep");
    fs::create_directories(dir / "b/ab");
    fs::create_symlink(dir / "out/secret.png", dir / "b/ab/link.png");
    fs::create_directory_symlink(dir / "out", dir / "b/cd");
    fs::create_directory_symlink(dir / "out", dir / "b/files");

    for (const std::string path : {"ab/link.png", "cd/secret.png"}) {
        EXPECT_FALSE(store.read(path)) << path;
    }
    EXPECT_FALSE(store.safeURL("cd/new.png"));
    EXPECT_THROW(store.write(bytes("x"), "cd/new.png"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "out/new.png"));

    // These three removals would reach into "out" through the links. Only "ab/link.png" is
    // deleted, as the link itself, and the sweep with no references counts no removals.
    store.remove({"cd/secret.png", "files/U", "ab/link.png"});
    EXPECT_EQ(store.sweepOrphans({}), 0);
    EXPECT_EQ(contents(dir / "out/secret.png"), "secret");
    EXPECT_EQ(contents(dir / "out/U/0/mine.txt"), "mine");
    EXPECT_EQ(contents(dir / "out/other/keep.txt"), "keep");
    // symlink_status looks at the link and not its target, which the checks above show still
    // exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "b/ab/link.png")));
}

TEST(BlobStoreTest, RemoveDeletesFilesAndWholeFoldersAndIgnoresTheRest) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    test::writeFile(dir / "b/files/U/0/a.txt", "a");
    test::writeFile(dir / "b/ab/h.png", "h");
    test::writeFile(dir / "b/ab/g.png", "g");
    test::writeFile(dir / "keep.txt", "outside");
    // Missing entries, paths leaving the root and empty paths are ignored without throwing.
    // "files/U" goes as a whole folder while "files/" itself stays.
    store.remove({"files/U", "nothing/here", "ab/h.png", "../keep.txt", "..", ""});
    EXPECT_EQ(tree(dir / "b"), (std::set<std::string>{"ab/", "ab/g.png", "files/"}));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
}

TEST(BlobStoreTest, DeleteAllEmptiesRootIncludingHiddenAndFiles) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    test::writeFile(dir / "b/files/U/0/a.txt", "a");
    test::writeFile(dir / "b/ab/h.png", "h");
    test::writeFile(dir / "b/.hidden", "h");
    // The root folder itself survives while every entry under it, dot-files included, is gone.
    store.deleteAll();
    EXPECT_TRUE(fs::is_directory(dir / "b"));
    EXPECT_TRUE(tree(dir / "b").empty());
}

TEST(BlobStoreTest, SweepRemovesUnreferencedCopiesAndFilesOnly) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    test::writeFile(dir / "b/files/A/0/x", "x");
    test::writeFile(dir / "b/files/B/0/y", "y");
    test::writeFile(dir / "b/ab/h.png", "h");
    test::writeFile(dir / "b/ab/g.png", "g");
    test::writeFile(dir / "b/.stray", "s");
    fs::create_directories(dir / "b/cd");
    // Three removals: the unreferenced "files/B" counts once as a whole folder, plus "ab/g.png"
    // and ".stray". The empty folder "cd" is kept.
    EXPECT_EQ(store.sweepOrphans({"files/A", "ab/h.png"}), 3);
    EXPECT_EQ(tree(dir / "b"), (std::set<std::string>{"ab/", "ab/h.png", "cd/", "files/",
                                                      "files/A/", "files/A/0/", "files/A/0/x"}));
    // A second sweep with the same references finds nothing left to remove.
    EXPECT_EQ(store.sweepOrphans({"files/A", "ab/h.png"}), 0);
}

TEST(BlobStoreTest, SweepWalksFoldersNamedFilesDeeperDown) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    test::writeFile(dir / "b/ab/files/k.png", "k");
    test::writeFile(dir / "b/ab/files/z.png", "z");
    // A folder named "files" below "ab" is checked file by file, so only the unreferenced "z.png"
    // is removed.
    EXPECT_EQ(store.sweepOrphans({"ab/files/k.png"}), 1);
    EXPECT_EQ(tree(dir / "b"), (std::set<std::string>{"ab/", "ab/files/", "ab/files/k.png"}));
}

TEST(BlobStoreTest, SweepOfMissingRootRemovesNothing) {
    test::TempDir dir;
    BlobStore store(dir / "b");
    // The root disappears after construction; sweeping then reports 0.
    fs::remove(dir / "b");
    EXPECT_EQ(store.sweepOrphans({}), 0);
}
