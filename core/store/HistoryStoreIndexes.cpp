#include "core/store/HistoryStore.hpp"

#include "core/store/PreviewPacks.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace hollowmere {

// Nothing reads the history through the derived parts made here. The index `items_fuzzy` holds
// the columns the fuzzy ranking reads of every entry apart from the texts: reading them from it
// spares reading the table, where the texts lie between them. The index `items_recopied` lists
// the entries whose copy count is not 1 (most entries are copied once) by copy count and use:
// with the recency index it gives every entry in the order the fuzzy ranking puts entries
// holding all query words. The list `items_unindexed` tells
// the search which rows it cannot look up in the trigram index (texts beyond its cut, or with a
// NUL byte, where it stops). Every text or file row is entered by the insert trigger, so rows
// written by anything else stay listed; the store takes a row off once the full-text table holds
// all of its text. The packs of previews (`PreviewPacks`) give the fuzzy ranking every preview
// without a walk of the index; entries newer than the last full pack wait for the next start.

namespace {

constexpr const char* recopiedIndex =
    "items_recopied ON items(copy_count, last_used_at) WHERE copy_count <> 1";

constexpr const char* listParts = "('items_unindexed', 'items_unindexed_ai', 'items_unindexed_ad')";

// The list under construction follows inserts and deletions like the list itself, so that rows
// written between two steps are accounted for.
constexpr const char* startList =
    "DROP TRIGGER IF EXISTS items_unindexed_next_ai;\n"
    "DROP TRIGGER IF EXISTS items_unindexed_next_ad;\n"
    "DROP TABLE IF EXISTS items_unindexed_next;\n"
    "CREATE TABLE items_unindexed_next (id INTEGER PRIMARY KEY);\n"
    "CREATE TRIGGER items_unindexed_next_ai AFTER INSERT ON items "
    "WHEN NEW.kind IN (0, 2) AND NEW.text IS NOT NULL BEGIN "
    "INSERT OR IGNORE INTO items_unindexed_next(id) VALUES (NEW.id); END;\n"
    "CREATE TRIGGER items_unindexed_next_ad AFTER DELETE ON items BEGIN "
    "DELETE FROM items_unindexed_next WHERE id = OLD.id; END;";

// Puts the finished list in place, in the transaction of its last range.
constexpr const char* finishList =
    "DROP TRIGGER IF EXISTS items_unindexed_ai;\n"
    "DROP TRIGGER IF EXISTS items_unindexed_ad;\n"
    "DROP TABLE IF EXISTS items_unindexed;\n"
    "CREATE TABLE items_unindexed (id INTEGER PRIMARY KEY);\n"
    "INSERT INTO items_unindexed(id) SELECT id FROM items_unindexed_next;\n"
    "DROP TRIGGER items_unindexed_next_ai;\n"
    "DROP TRIGGER items_unindexed_next_ad;\n"
    "DROP TABLE items_unindexed_next;\n"
    "CREATE TRIGGER items_unindexed_ai AFTER INSERT ON items "
    "WHEN NEW.kind IN (0, 2) AND NEW.text IS NOT NULL BEGIN "
    "INSERT OR IGNORE INTO items_unindexed(id) VALUES (NEW.id); END;\n"
    "CREATE TRIGGER items_unindexed_ad AFTER DELETE ON items BEGIN "
    "DELETE FROM items_unindexed WHERE id = OLD.id; END;";

} // namespace

void HistoryStore::keepFullTextCoverage(SearchIndexes indexes, bool newFile) {
    const bool listPresent =
        db_->scalarInt(std::string("SELECT count(*) FROM sqlite_master WHERE name IN ") + listParts)
            .value_or(0) == 3;
    const bool fuzzyPresent =
        db_->scalarInt("SELECT count(*) FROM sqlite_master WHERE name = 'items_fuzzy'")
            .value_or(0) == 1;
    const bool recopiedPresent =
        db_->scalarInt("SELECT count(*) FROM sqlite_master WHERE name = 'items_recopied'")
            .value_or(0) == 1;
    fullTextCoverage_ = listPresent;
    // A reader cannot make them; the searches then read every row.
    if (sqlite3_db_readonly(db_->handle(), "main") == 1 ||
        (listPresent && fuzzyPresent && recopiedPresent && PreviewPacks::present(*db_) &&
         !PreviewPacks::pending(*db_))) {
        indexStage_ = IndexStage::ready;
        return;
    }
    indexStage_ = !fuzzyPresent      ? IndexStage::fuzzyIndex
                  : !recopiedPresent ? IndexStage::recopiedIndex
                  : !listPresent     ? IndexStage::listStart
                                     : IndexStage::previewPacks;
    if (indexStage_ == IndexStage::previewPacks) {
        indexTotal_ = db_->scalarInt("SELECT max(id) FROM items").value_or(0);
    }
    if (indexes == SearchIndexes::later && !newFile) {
        return;
    }
    try {
        while (!buildSearchIndexStep().done) {
        }
    } catch (const SQLiteError&) {
        // The searches then read every row, as they would without the index and the list.
        indexStage_ = IndexStage::ready;
    }
}

HistoryStore::IndexStage HistoryStore::packsStage() {
    return PreviewPacks::present(*db_) && !PreviewPacks::pending(*db_) ? IndexStage::ready
                                                                       : IndexStage::previewPacks;
}

HistoryStore::IndexBuildProgress HistoryStore::buildSearchIndexStep() {
    switch (indexStage_) {
    case IndexStage::ready:
        return IndexBuildProgress{true, indexCursor_, indexTotal_};
    case IndexStage::fuzzyIndex:
        // One statement: SQLite cannot make an index in parts.
        db_->exec("CREATE INDEX IF NOT EXISTS items_fuzzy ON items(last_used_at, copy_count, "
                  "preview)");
        indexStage_ = IndexStage::recopiedIndex;
        break;
    case IndexStage::recopiedIndex:
        db_->exec(std::string("CREATE INDEX IF NOT EXISTS ") + recopiedIndex);
        indexStage_ = fullTextCoverage_ ? packsStage() : IndexStage::listStart;
        indexCursor_ = 0;
        break;
    case IndexStage::listStart:
        indexTotal_ = db_->transaction([&] {
            db_->exec(startList);
            return db_->scalarInt("SELECT max(id) FROM items").value_or(0);
        });
        indexCursor_ = 0;
        indexStage_ = IndexStage::listRanges;
        break;
    case IndexStage::listRanges: {
        // The cursor moves only once the range's transaction has committed: an interrupted
        // step leaves nothing behind and is made again.
        const auto [last, reached] = db_->transaction([&] {
            const std::int64_t maxId = db_->scalarInt("SELECT max(id) FROM items").value_or(0);
            const bool lastRange = maxId - indexCursor_ <= indexBuildRows_;
            const std::int64_t to = lastRange ? std::numeric_limits<std::int64_t>::max()
                                              : indexCursor_ + indexBuildRows_;
            const std::vector<SQLValue> range{SQLValue::integer(indexCursor_),
                                              SQLValue::integer(to)};
            // Rows the trigger entered in this range are judged again with the rest.
            db_->prepare("DELETE FROM items_unindexed_next WHERE id > ? AND id <= ?").run(range);
            db_->prepare("INSERT OR IGNORE INTO items_unindexed_next(id) SELECT i.id FROM items i "
                         "WHERE i.id > ? AND i.id <= ? AND i.kind IN (0, 2) AND "
                         "i.text IS NOT NULL AND (length(CAST(i.text AS BLOB)) > ? OR "
                         "instr(CAST(i.text AS BLOB), X'00') > 0 OR "
                         "NOT EXISTS (SELECT 1 FROM items_fts f WHERE f.rowid = i.id))")
                .run({range[0], range[1],
                      SQLValue::integer(static_cast<std::int64_t>(fullTextLimit))});
            if (lastRange) {
                db_->exec(finishList);
            }
            return std::pair{lastRange, lastRange ? std::max(maxId, indexCursor_) : to};
        });
        indexCursor_ = reached;
        if (last) {
            fullTextCoverage_ = true;
            indexStage_ = packsStage();
            indexCursor_ = 0;
        }
        break;
    }
    case IndexStage::previewPacks: {
        // A few packs per transaction; a pack dropped or made meanwhile is simply found again.
        const auto reached = db_->transaction([&]() -> std::optional<std::int64_t> {
            PreviewPacks::install(*db_);
            std::optional<std::int64_t> done = indexCursor_;
            for (std::size_t made = 0;
                 done && made * PreviewPacks::rowsPerPack < static_cast<std::size_t>(indexBuildRows_);
                 ++made) {
                done = PreviewPacks::packNext(*db_, *done);
            }
            return done;
        });
        if (reached) {
            indexCursor_ = *reached;
        } else {
            indexCursor_ = std::max(indexCursor_, indexTotal_);
            indexStage_ = IndexStage::ready;
        }
        break;
    }
    }
    return IndexBuildProgress{indexStage_ == IndexStage::ready, indexCursor_,
                              std::max(indexTotal_, indexCursor_)};
}

} // namespace hollowmere
