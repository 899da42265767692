#include "bench/HistoryGenerator.hpp"
#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace hollowmere::bench {
namespace {

// The benchmarks' histories are generated on a machine's first `make bench`: a generator that
// fails would show nowhere else.
TEST(HistoryGenerator, MakesAHistoryTheStoreOpensWithEveryTextIndexed) {
    test::TempDir dir;
    const auto generated = generateHistory(dir / "history", 300, 7);
    EXPECT_EQ(generated.entries, 300);

    HistoryStore store(dir / "history");
    auto& db = *store.db();
    const auto text = [&](const std::string& sql) {
        auto statement = db.prepare(sql);
        statement.bind({});
        return statement.step() ? std::string(statement.textView(0)) : std::string();
    };
    EXPECT_EQ(store.count(), 300);
    EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    // Each text is found in the full-text index by a piece of itself.
    auto texts = db.prepare("SELECT id, substr(text, 1, 12) FROM items "
                            "WHERE length(text) >= 12 AND instr(substr(text, 1, 12), '\"') = 0");
    texts.bind({});
    auto find = db.prepare("SELECT count(*) FROM items_fts WHERE items_fts MATCH ? AND rowid = ?");
    int looked = 0;
    while (texts.step()) {
        const std::string piece(texts.textView(1));
        find.bind({SQLValue::text("\"" + piece + "\""), SQLValue::integer(texts.int64(0))});
        ASSERT_TRUE(find.step());
        EXPECT_EQ(find.int64(0), 1) << piece;
        ++looked;
    }
    EXPECT_GT(looked, 200);
}

} // namespace
} // namespace hollowmere::bench
