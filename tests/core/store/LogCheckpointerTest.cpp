#include "core/store/StoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace hollowmere;
namespace fs = std::filesystem;

namespace {

// Enough distinct text for the log to pass the checkpoint mark a few times over.
void fillLog(HistoryStore& store, int entries, std::int64_t from) {
    for (int i = 0; i < entries; ++i) {
        std::string text = "entry " + std::to_string(from + i) + " ";
        while (text.size() < 24 * 1024) {
            text += "lorem ipsum " + std::to_string(text.size() * 31 + i) + " ";
        }
        store.insertOrTouch(ClipPayload::fromText(text), "org.example.editor", from + i);
    }
}

// Waits for a condition that another thread makes true; false after a generous time.
template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The log file keeps the size of its longest run between two checkpoints.
std::uintmax_t logPages(const fs::path& database) {
    return fs::file_size(database.string() + "-wal") / 4096;
}

} // namespace

TEST(LogCheckpointer, TheLogIsCopiedBackOffTheInsertingThread) {
    test::StoreFixture fixture;
    ASSERT_EQ(fixture.store().backgroundCheckpoints(), 0);

    fillLog(fixture.store(), 200, 1);
    ASSERT_TRUE(eventually([&] { return fixture.store().backgroundCheckpoints() >= 1; }));

    // Everything committed survives a reopen, with the copies made on the other connection.
    fixture.reopen();
    EXPECT_EQ(fixture.scalar("SELECT count(*) FROM items"), 200);
    EXPECT_EQ(fixture.textOf("PRAGMA quick_check"), "ok");
}

TEST(LogCheckpointer, ConnectionsWithoutASecondOneCheckpointThemselves) {
    // In memory: no file to open twice.
    HistoryStore inMemory(std::make_shared<Database>(),
                          std::make_shared<BlobStore>(test::TempDir().path() / "blobs"));
    EXPECT_FALSE(inMemory.backgroundCheckpoints().has_value());

    // Read-only: never writes a log of its own.
    test::StoreFixture fixture;
    fixture.addText("one", 1);
    const auto readOnly = HistoryStore::openReadOnly(fixture.directory());
    EXPECT_FALSE(readOnly->backgroundCheckpoints().has_value());
}

TEST(LogCheckpointer, AConnectionOutlivingItsStoreCheckpointsItself) {
    test::TempDir dir;
    const auto file = dir.path() / "history.sqlite";
    auto db = std::make_shared<Database>(file.string());
    {
        HistoryStore store(db, std::make_shared<BlobStore>(dir.path() / "blobs"));
        ASSERT_TRUE(store.backgroundCheckpoints().has_value());
        store.insertOrTouch(ClipPayload::fromText("first"), "org.example.editor", 1);
    }
    // The store's hook is gone with it: commits now reach SQLite's own checkpoints, which
    // keep the log near the mark instead of letting it grow.
    db->exec("CREATE TABLE filler(x BLOB)");
    for (int i = 0; i < 60; ++i) {
        db->exec("INSERT INTO filler VALUES (zeroblob(256 * 1024))");
    }
    ASSERT_EQ(db->scalarInt("PRAGMA page_size"), 4096);
    EXPECT_LT(logPages(file), 2 * LogCheckpointer::pagesPerCheckpoint);
}
