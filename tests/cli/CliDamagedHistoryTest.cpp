// hollowmere-cli on a damaged history: a cut-off database file, rows that name places outside
// the blob folder, and links put in place of blobs or their folders. Every command either
// works or fails with one clear line, and nothing outside the data directory is read or
// deleted.
#include "cli/CliRunner.hpp"
#include "core/store/Database.hpp"
#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

void expectOneLineFailure(const CliResult& result, int status, const std::string& mentions) {
    EXPECT_EQ(result.status, status) << result.err;
    EXPECT_TRUE(result.err.starts_with("hollowmere-cli: ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(mentions), std::string::npos) << result.err;
}

class DamagedHistoryTest : public ::testing::Test {
  protected:
    test::TempDir temp;
    fs::path data = temp / "data";
    fs::path blobs = data / "blobs";
    fs::path outside = temp / "outside";
    test::CliRunner cli{temp.path()};

    CliResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", data.string()});
        return cli.run(args);
    }

    std::int64_t add(const std::vector<std::string>& args) {
        std::vector<std::string> command{"add"};
        command.insert(command.end(), args.begin(), args.end());
        const auto result = run(command);
        EXPECT_EQ(result.status, 0) << result.err;
        return std::stoll(result.out);
    }

    std::string blobPath(std::int64_t id) {
        Database db((data / "history.sqlite").string());
        auto statement = db.prepare("SELECT blob_path FROM items WHERE id = ?");
        statement.bind({SQLValue::integer(id)});
        EXPECT_TRUE(statement.step());
        return statement.text(0).value_or("");
    }

    void setBlobPath(std::int64_t id, const std::string& path) {
        Database db((data / "history.sqlite").string());
        auto statement = db.prepare("UPDATE items SET blob_path = ? WHERE id = ?");
        statement.bind({SQLValue::text(path), SQLValue::integer(id)});
        statement.step();
    }
};

// A history cut short (a crash on a file system without ordered writes, a full disk, a bad
// copy): read commands fail as "damaged" or read what is intact, changing commands change
// nothing, and no blob is lost to a sweep that saw too few rows.
TEST_F(DamagedHistoryTest, ACutOffDatabaseGivesClearErrorsAndKeepsEveryBlob) {
    test::writeFile(temp / "picture.png", test::blackImage(30, 20));
    const auto image = add({"--image", "picture.png"});
    {
        HistoryStore store(data);
        // Enough rows for the file to span many pages, so a cut lands inside the tables.
        for (int i = 0; i < 400; ++i) {
            store.insertOrTouch(ClipPayload::fromText("entry " + std::to_string(i) + " " +
                                                      std::string(600, 'a' + i % 26)),
                                std::nullopt, HistoryStore::nowMillis());
        }
    }
    const fs::path file = data / "history.sqlite";
    ASSERT_FALSE(fs::exists(fs::path(file.string() + "-wal")));
    const std::string whole = test::readFile(file);
    ASSERT_GT(whole.size(), 100u * 4096u);
    const fs::path imageBlob = blobs / blobPath(image);
    ASSERT_TRUE(fs::exists(imageBlob));
    // Each command starts from the same cut file, with no log left by the one before.
    const auto cutTo = [&](const std::string& contents) {
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
        test::writeFile(file, contents);
    };

    const std::vector<std::vector<std::string>> commands = {
        {"list", "--limit", "1000"},
        {"search", "entry 39"},
        {"get", std::to_string(image)},
        {"stats"},
        {"cache", "usage"},
        {"add", "one more"},
        {"touch", "300"},
        {"delete", "300"},
        {"trim", "--max-bytes", "0"},
        {"cache", "clear", "--images"},
        {"clear", "--yes"},
        {"sweep"},
    };
    for (const std::size_t keep : {whole.size() / 2, std::size_t{8 * 4096}, std::size_t{4096}}) {
        for (const auto& command : commands) {
            SCOPED_TRACE(command.front() + " on a file cut to " + std::to_string(keep) + " bytes");
            cutTo(whole.substr(0, keep));
            const auto result = run(command);
            // Whatever the command, never a crash or an unexplained failure.
            ASSERT_GE(result.status, 0) << result.err;
            if (result.status != 0) {
                expectOneLineFailure(result, 3, "is damaged");
            }
            EXPECT_TRUE(fs::exists(imageBlob)) << result.out << result.err;
        }
        // A listing of everything touches every page: it cannot pass over the missing ones.
        cutTo(whole.substr(0, keep));
        expectOneLineFailure(run({"list", "--limit", "1000"}), 3, "is damaged");
    }
}

// Rows whose blob path leads out of the blob folder, as text or as an absolute path: their
// content is not read, and deleting, clearing or sweeping leaves what they name alone.
TEST_F(DamagedHistoryTest, BlobPathsOutsideTheBlobFolderAreNeitherReadNorDeleted) {
    const std::string secret = test::blackImage(12, 12);
    test::writeFile(outside / "victim.png", secret);
    test::writeFile(outside / "copy" / "0" / "notes.txt", "private notes");
    test::writeFile(temp / "picture.png", test::blackImage(30, 20));
    test::writeFile(temp / "notes.txt", "notes");

    for (const std::string& escape :
         {std::string("../../outside"), std::string("files/../../../outside"), outside.string()}) {
        SCOPED_TRACE(escape);
        fs::remove_all(data);
        const auto image = add({"--image", "picture.png"});
        const auto files = add({"--files", "notes.txt", "--keep-copy"});
        setBlobPath(image, escape + "/victim.png");
        setBlobPath(files, escape + "/copy");
        fs::remove(temp / "notes.txt"); // only the kept copy could stand in for it now

        const auto get = run({"get", std::to_string(image), "--out", "got.png"});
        expectOneLineFailure(get, 1, "missing from the blob folder");
        EXPECT_FALSE(fs::exists(temp / "got.png"));
        // The copy's recorded place is outside: it is no copy, so nothing usable is left.
        const auto paths = run({"get", std::to_string(files)});
        expectOneLineFailure(paths, 1, "no copy of them was kept");
        EXPECT_EQ(paths.out.find(outside.string()), std::string::npos) << paths.out;

        EXPECT_EQ(run({"cache", "clear", "--images"}).status, 0);
        EXPECT_EQ(run({"sweep"}).status, 0);
        EXPECT_EQ(run({"delete", std::to_string(image), std::to_string(files)}).status, 0);
        add({"text"});
        EXPECT_EQ(run({"clear", "--yes"}).status, 0);

        EXPECT_EQ(test::readFile(outside / "victim.png"), secret);
        EXPECT_EQ(test::readFile(outside / "copy" / "0" / "notes.txt"), "private notes");
        test::writeFile(temp / "notes.txt", "notes");
    }
}

// A link put in place of a blob, or of a folder of blobs, is not followed: not to a large
// file, not to a file outside the data directory, not to a folder of someone else's files.
TEST_F(DamagedHistoryTest, LinksInPlaceOfBlobsAreNotFollowed) {
    const std::string secret = test::blackImage(12, 12);
    test::writeFile(outside / "victim.png", secret);
    // Sparse: large to read, nothing on disk.
    test::writeFile(outside / "huge.bin", "");
    fs::resize_file(outside / "huge.bin", std::uintmax_t{1} << 30);
    test::writeFile(temp / "picture.png", test::blackImage(30, 20));
    const auto image = add({"--image", "picture.png"});
    const fs::path blob = blobs / blobPath(image);

    for (const fs::path& target : {outside / "huge.bin", outside / "victim.png"}) {
        SCOPED_TRACE(target.filename().string());
        fs::remove(blob);
        fs::create_symlink(target, blob);
        const auto get = run({"get", std::to_string(image), "--out", "got.png"});
        expectOneLineFailure(get, 1, "not a plain file");
        EXPECT_FALSE(fs::exists(temp / "got.png"));
        // A low-resolution version is made only from a blob that is really there.
        EXPECT_EQ(run({"cache", "clear", "--images"}).status, 0);
        EXPECT_TRUE(fs::is_symlink(blob));
    }
    EXPECT_EQ(run({"delete", std::to_string(image)}).status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(blob))) << "the link itself goes";
    EXPECT_EQ(test::readFile(outside / "victim.png"), secret);
    EXPECT_EQ(fs::file_size(outside / "huge.bin"), std::uintmax_t{1} << 30);

    // The folder of an image, and the folder of kept copies, replaced by links to folders
    // outside that hold files of the same names.
    const auto again = add({"--image", "picture.png"});
    const std::string relative = blobPath(again);
    const fs::path hashFolder = blobs / fs::path(relative).parent_path();
    test::writeFile(outside / "images" / fs::path(relative).filename(), secret);
    fs::remove_all(hashFolder);
    fs::create_directory_symlink(outside / "images", hashFolder);

    test::writeFile(temp / "notes.txt", "notes");
    const auto files = add({"--files", "notes.txt", "--keep-copy"});
    const std::string copy = blobPath(files);
    ASSERT_TRUE(copy.starts_with("files/")) << copy;
    fs::copy(blobs / "files", outside / "copies", fs::copy_options::recursive);
    fs::remove_all(blobs / "files");
    fs::create_directory_symlink(outside / "copies", blobs / "files");
    test::writeFile(outside / "copies" / "unrelated" / "keep.txt", "keep");
    const fs::path copiedNotes = outside / "copies" / fs::path(copy).filename() / "0" / "notes.txt";
    ASSERT_TRUE(fs::exists(copiedNotes));

    expectOneLineFailure(run({"get", std::to_string(again)}), 1, "not a plain file");
    EXPECT_EQ(run({"cache", "clear", "--images"}).status, 0);
    EXPECT_EQ(run({"cache", "clear"}).status, 0);
    EXPECT_EQ(run({"sweep"}).status, 0);
    EXPECT_EQ(run({"delete", std::to_string(again), std::to_string(files)}).status, 0);
    EXPECT_EQ(test::readFile(outside / "images" / fs::path(relative).filename()), secret);
    EXPECT_EQ(test::readFile(copiedNotes), "notes");
    EXPECT_EQ(test::readFile(outside / "copies" / "unrelated" / "keep.txt"), "keep");

    // Adding with a kept copy does not write through the link either.
    test::writeFile(temp / "more.txt", "more");
    add({"--files", "more.txt", "--keep-copy"});
    std::size_t copiesOutside = 0;
    for (const auto& entry : fs::directory_iterator(outside / "copies")) {
        copiesOutside += entry.is_directory() ? 1 : 0;
    }
    EXPECT_EQ(copiesOutside, 2u) << "the two folders that were there before";
}

} // namespace
} // namespace hollowmere
