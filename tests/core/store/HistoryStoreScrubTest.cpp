/*
 * Checks that removing clipboard text leaves none of its bytes in any file the store writes, and
 * that site icons are deleted once no entry links to their host. A fixture turns off SQLite's
 * secure delete, so these checks only pass if the store itself scrubs what it frees. Each removal
 * path is run on a fresh fixture and store.
 */
#include "core/store/StoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

using namespace hollowmere;
namespace fs = std::filesystem;

namespace {

// Both secrets contain this exact byte run, so one raw search of the directory finds either of
// them.
constexpr const char* marker = "MARKER-hunter2-7f3a9c51";

// The files below `root` whose bytes contain `needle`, as `strings | grep` would find them.
std::vector<std::string> filesContaining(const fs::path& root, const std::string& needle) {
    std::vector<std::string> found;
    // The walk covers the database, its log and any side files, the blob folder and the icon
    // folder, since all of them sit under the fixture's directory.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        // The whole file is read into memory; a file that cannot be opened reads as empty and so
        // never matches.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(needle) != std::string::npos) {
            // Paths are kept relative so that a failing comparison with the empty list names the
            // files in a readable way.
            found.push_back(fs::relative(entry.path(), root).string());
        }
    }
    return found;
}

// A store on a connection whose SQLite leaves freed pages as they were, as builds without a
// secure-delete default do.
struct PlainSQLiteStore {
    PlainSQLiteStore() {
        auto db = std::make_shared<Database>((dir / "history.sqlite").string());
        // With freed pages left as they were, deleted text stays readable in the file unless the
        // store overwrites it.
        db->exec("PRAGMA secure_delete=OFF");
        store = std::make_unique<HistoryStore>(db, std::make_shared<BlobStore>(dir / "blobs"));
        // The icon folder is put inside the scanned directory, so icon files are searched too.
        store->setSiteIconFolder(dir / HistoryStore::siteIconFolder);
    }
    test::TempDir dir;
    std::unique_ptr<HistoryStore> store;
};

} // namespace

TEST(HistoryStoreScrubTest, RemovedTextLeavesNoTraceInAnyFile) {
    struct Case {
        const char* name;
        std::function<void(HistoryStore&, std::int64_t id)> removal;
    };
    // Only the "remove" lambda uses the id; the trims and the clear pick their victims from the
    // times and limits given.
    const Case cases[] = {
        {"remove", [](HistoryStore& s, std::int64_t id) { s.remove({id}); }},
        {"trim by age", [](HistoryStore& s, std::int64_t) { s.trim({std::nullopt, 60}, 1'000'000); }},
        {"trim by size", [](HistoryStore& s, std::int64_t) { s.trim({1, std::nullopt}, 1'000'000); }},
        {"clear", [](HistoryStore& s, std::int64_t) { s.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlainSQLiteStore fixture;
        HistoryStore& store = *fixture.store;
        // A short secret and a long one (its row spills onto overflow pages).
        const auto shortId = store.insertOrTouch(ClipPayload::fromText(marker), {}, 100).item.id;
        // The marker-length-plus-one characters at offset 3000 are replaced by just as many, so
        // the text stays 6000 bytes long.
        std::string longText(6000, 'x');
        longText.replace(3000, std::string(marker).size() + 1, std::string(marker) + "2");
        store.insertOrTouch(ClipPayload::fromText(longText), {}, 200);
        // The fillers are used at 300 to 319, all later than both secrets at 100 and 200.
        for (int i = 0; i < 20; ++i) {
            store.insertOrTouch(ClipPayload::fromText("filler " + std::to_string(i)), {}, 300 + i);
        }
        if (c.name != std::string("clear")) {
            // The newest entry survives every trim; it must not be a secret.
            store.insertOrTouch(ClipPayload::fromText("newest"), {}, 999'999);
        }
        // Without this check, a marker that never reached disk would let the final checks pass
        // with nothing scrubbed.
        ASSERT_FALSE(filesContaining(fixture.dir.path(), marker).empty());

        c.removal(store, shortId);
        // Removing by id only takes out the short secret, so the long one is found by its own
        // suffix and removed; at(0) throws if search no longer finds it.
        if (c.name == std::string("remove")) {
            store.remove({store.search(std::string(marker) + "2", {}, 10).at(0).id});
        }
        EXPECT_EQ(store.search(marker, {}, 10).size(), 0U);
        EXPECT_EQ(filesContaining(fixture.dir.path(), marker), std::vector<std::string>{});
        // An empty log means no copy of the freed pages is left in the write-ahead file either.
        EXPECT_EQ(fs::file_size(fixture.dir / "history.sqlite-wal"), 0U);
    }
}

// Two entries link to the same host under a different scheme, letter case, port, path and query,
// so the host's icons must stay until both are gone. Bare text that names the host is not a link
// and does not keep them.
TEST(HistoryStoreScrubTest, RemovingTheLastLinkToASiteRemovesItsIcon) {
    PlainSQLiteStore fixture;
    HistoryStore& store = *fixture.store;
    const fs::path icons = fixture.dir / HistoryStore::siteIconFolder;
    for (const char* file : {"example.test.png", "example.test.none", "other.test.png"}) {
        test::writeFile(icons / file, "icon");
    }
    const auto first = store.insertOrTouch(ClipPayload::fromText("https://example.test/a"), {}, 1);
    const auto second =
        store.insertOrTouch(ClipPayload::fromText("http://EXAMPLE.test:8080/b?c"), {}, 2);
    store.insertOrTouch(ClipPayload::fromText("https://other.test/"), {}, 3);
    store.insertOrTouch(ClipPayload::fromText("example.test is just text"), {}, 4);

    // The icon must survive while the second link remains.
    store.remove({first.item.id});
    EXPECT_TRUE(fs::exists(icons / "example.test.png")) << "another entry still links there";

    store.remove({second.item.id});
    // Both the icon and its ".none" file for that host go, while the other host's icon is
    // untouched.
    EXPECT_FALSE(fs::exists(icons / "example.test.png"));
    EXPECT_FALSE(fs::exists(icons / "example.test.none"));
    EXPECT_TRUE(fs::exists(icons / "other.test.png"));

    // The trim leaves one entry, and the other host's link goes with its icon.
    store.trim({std::nullopt, 0}, 10);
    EXPECT_EQ(store.count(), 1);
    EXPECT_FALSE(fs::exists(icons / "other.test.png"));
}
