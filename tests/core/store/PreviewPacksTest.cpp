#include "core/store/PreviewPacks.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace hollowmere;
using hollowmere::test::StoreFixture;

namespace {

// (first id, last id, ids held) of every pack, in order.
struct Pack {
    std::int64_t first, last;
    std::vector<std::int64_t> ids;
    std::string previews;
    bool operator==(const Pack&) const = default;
};

std::vector<Pack> packsOf(Database& db) {
    std::vector<Pack> packs;
    auto statement =
        db.prepare("SELECT first_id, last_id, body FROM preview_packs ORDER BY first_id");
    statement.bind({});
    while (statement.step()) {
        const auto body = statement.blob(2).value();
        const auto view = PreviewPacks::View::parse(body, statement.int64(0), statement.int64(1));
        EXPECT_TRUE(view);
        Pack pack{statement.int64(0), statement.int64(1), {}, {}};
        for (std::size_t k = 0; view && k < view->size(); ++k) {
            pack.ids.push_back(view->id(k));
            pack.previews += std::string(view->preview(k)) + "|";
        }
        packs.push_back(std::move(pack));
    }
    return packs;
}

void packAll(Database& db, std::size_t rows) {
    db.transaction([&] {
        for (std::optional<std::int64_t> done = 0; done;) {
            done = PreviewPacks::packNext(db, *done, rows);
        }
    });
}

// Packs hold every entry of their range; whatever changes an entry in a pack's range (removal,
// an entry put back under its old id, a changed preview) drops that pack, so that no pack
// keeps a removed preview or misses an entry, and packing again covers the range anew.
TEST(PreviewPacksTest, PacksFollowEveryChangeOfTheirEntries) {
    StoreFixture fixture;
    auto& db = fixture.db();
    ASSERT_TRUE(PreviewPacks::present(db)) << "a new history has the table and its triggers";
    for (int k = 1; k <= 10; ++k) {
        fixture.addText("entry " + std::to_string(k), 1000 + k);
    }
    packAll(db, 4);
    // Two full packs; the two newest entries wait for a third.
    const auto packed = packsOf(db);
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[0], (Pack{1, 4, {1, 2, 3, 4}, "entry 1|entry 2|entry 3|entry 4|"}));
    EXPECT_EQ(packed[1], (Pack{5, 8, {5, 6, 7, 8}, "entry 5|entry 6|entry 7|entry 8|"}));
    EXPECT_FALSE(PreviewPacks::pending(db)) << "fewer than a pack's entries are left";

    // A removal drops the pack that held the entry; packing again covers the range without it.
    fixture.store().remove({6});
    EXPECT_EQ(packsOf(db), std::vector<Pack>{packed[0]});
    EXPECT_EQ(fixture.scalar("SELECT count(*) FROM preview_packs WHERE instr(body, 'entry 6')"), 0);
    packAll(db, 4);
    EXPECT_EQ(packsOf(db)[1], (Pack{5, 9, {5, 7, 8, 9}, "entry 5|entry 7|entry 8|entry 9|"}));

    // Undone: the entry comes back under its old id, inside a pack's range.
    const auto removed = fixture.store().removeKeepingUndo(3);
    ASSERT_TRUE(removed);
    packAll(db, 4);
    ASSERT_EQ(packsOf(db).front().ids, (std::vector<std::int64_t>{1, 2, 4}));
    fixture.store().restore(*removed);
    ASSERT_EQ(packsOf(db).size(), 1u) << "the pack of ids 1 to 5 lacked id 3";
    packAll(db, 4);
    EXPECT_EQ(packsOf(db).front().ids, (std::vector<std::int64_t>{1, 2, 3, 4}));

    // Written by anything else: a changed preview drops its pack too.
    const auto before = packsOf(db).size();
    db.exec("UPDATE items SET preview = 'changed' WHERE id = 2");
    EXPECT_EQ(packsOf(db).size(), before - 1);

    // Clearing the history leaves no pack.
    fixture.store().clear({}, HistoryStore::PinnedEntries::remove);
    EXPECT_EQ(fixture.scalar("SELECT count(*) FROM preview_packs"), 0);
}

// An older history gets the packs with the other derived parts, off the opening; a reader
// finds them and makes none.
TEST(PreviewPacksTest, MadeWithTheDerivedIndexesOfAnOlderHistory) {
    StoreFixture fixture;
    const auto total = static_cast<std::int64_t>(PreviewPacks::rowsPerPack) + 10;
    fixture.db()
        .prepare("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?) "
                 "INSERT INTO items(kind, content_hash, text, byte_size, preview, created_at, "
                 "last_used_at) SELECT 0, randomblob(32), 'text ' || k, 8, 'text ' || k, k, k "
                 "FROM n")
        .run({SQLValue::integer(total)});
    fixture.db().exec("DROP TABLE preview_packs; DROP TRIGGER preview_packs_ai; "
                      "DROP TRIGGER preview_packs_ad; DROP TRIGGER preview_packs_au;");
    HistoryStore store(fixture.directory(), HistoryStore::SearchIndexes::later);
    ASSERT_TRUE(store.searchIndexPending());
    while (!store.buildSearchIndexStep().done) {
    }
    const auto packs = packsOf(*store.db());
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].ids.size(), PreviewPacks::rowsPerPack);
    EXPECT_FALSE(
        HistoryStore(fixture.directory(), HistoryStore::SearchIndexes::later).searchIndexPending());
}

// A preview can hold a query's bytes in order only when its set of bytes holds the query's.
TEST(PreviewPacksTest, ByteSetsIgnoreCaseOfLettersOnly) {
    const auto set = PreviewPacks::byteSet;
    EXPECT_EQ(set("Bac"), set("cab"));
    EXPECT_EQ(set("abc") & set("ABC, 42!"), set("abc"));
    EXPECT_NE(set("abd") & set("abc"), set("abd"));
    EXPECT_NE(set("7") & set("abc"), set("7"));
    EXPECT_NE(set("\xc3\xa9") & set("e E"), set("\xc3\xa9")) << "no folding beyond ASCII";
    const auto body = PreviewPacks::encode({1}, {"Hi 5"});
    const auto view = PreviewPacks::View::parse(body, 1, 1);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->byteSet(0), set("hi 5"));
}

// A body that is not a pack of its range is refused, never read past its end.
TEST(PreviewPacksTest, DamagedBodiesAreRefused) {
    const auto good = PreviewPacks::encode({3, 5}, {"ab", "c"});
    ASSERT_TRUE(PreviewPacks::View::parse(good, 3, 5));
    EXPECT_EQ(PreviewPacks::View::parse(good, 3, 5)->preview(1), "c");
    const std::vector<Bytes> bad = {
        {},
        Bytes(good.begin(), good.end() - 1),       // text cut short
        PreviewPacks::encode({5, 3}, {"ab", "c"}), // ids out of order
        Bytes{0xff, 0xff, 0xff, 0x0f, 0, 0, 0, 0}, // a count beyond the body
    };
    for (const auto& body : bad) {
        EXPECT_FALSE(PreviewPacks::View::parse(body, 3, 5));
    }
    EXPECT_FALSE(PreviewPacks::View::parse(good, 4, 5)) << "an id below the range";
    EXPECT_FALSE(PreviewPacks::View::parse(good, 3, 4)) << "an id above the range";
}

} // namespace
