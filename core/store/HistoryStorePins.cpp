/*
 * Manages pinned entries in a pins table keyed by item_id, which exists only when pins_ is set.
 * Without it, pin and unpin throw, while isPinned, pinnedPage and pinnedCount report nothing
 * pinned. pin and unpin each handle their whole id list in one transaction and return the ids that
 * have no row in items.
 */
#include "core/store/HistoryStore.hpp"

#include "core/store/HistoryStoreSQL.hpp"

#include <limits>

namespace hollowmere {

namespace {

void requirePins(bool available) {
    if (!available) {
        throw SQLiteError(-1, "this history was written by a newer version and has no pins");
    }
}

} // namespace

std::vector<std::int64_t> HistoryStore::pin(const std::vector<std::int64_t>& ids,
                                            std::int64_t now) {
    requirePins(pins_);
    std::vector<std::int64_t> missing;
    db_->transaction([&] {
        // An entry pinned again keeps the time it was first pinned.
        auto statement = db_->prepare(
            "INSERT OR IGNORE INTO pins(item_id, pinned_at) SELECT id, ? FROM items WHERE id = ?");
        auto exists = db_->prepare("SELECT 1 FROM items WHERE id = ?");
        for (const std::int64_t id : ids) {
            exists.bind({SQLValue::integer(id)});
            // Unknown ids are collected and returned rather than failing the whole batch.
            if (!exists.step()) {
                missing.push_back(id);
                continue;
            }
            statement.run({SQLValue::integer(now), SQLValue::integer(id)});
        }
    });
    return missing;
}

std::vector<std::int64_t> HistoryStore::unpin(const std::vector<std::int64_t>& ids) {
    requirePins(pins_);
    std::vector<std::int64_t> missing;
    db_->transaction([&] {
        auto statement = db_->prepare("DELETE FROM pins WHERE item_id = ?");
        auto exists = db_->prepare("SELECT 1 FROM items WHERE id = ?");
        for (const std::int64_t id : ids) {
            exists.bind({SQLValue::integer(id)});
            if (!exists.step()) {
                missing.push_back(id);
            }
            // Unlike pin, the delete also runs for missing ids, clearing any pins row left for
            // them.
            statement.run({SQLValue::integer(id)});
        }
    });
    return missing;
}

bool HistoryStore::isPinned(std::int64_t id) const {
    return pins_ && db_->scalarInt("SELECT 1 FROM pins WHERE item_id = ?", {SQLValue::integer(id)})
                        .has_value();
}

std::vector<ClipItem> HistoryStore::pinnedPage(const std::optional<PageCursor>& after,
                                               std::int64_t limit) const {
    if (!pins_) {
        return {};
    }
    // Without a cursor the tuple comparison starts above every row; after (500, 7) the next page
    // holds rows used before 500, or at 500 with an id below 7.
    constexpr std::int64_t noCursor = std::numeric_limits<std::int64_t>::max();
    const PageCursor cursor = after.value_or(PageCursor{noCursor, noCursor});
    return items(std::string("SELECT ") + sql::itemColumns +
                     " FROM pins p JOIN items i ON i.id = p.item_id\n"
                     "WHERE (i.last_used_at, i.id) < (?, ?)\n"
                     "ORDER BY i.last_used_at DESC, i.id DESC LIMIT ?",
                 {SQLValue::integer(cursor.lastUsedAt), SQLValue::integer(cursor.id),
                  SQLValue::integer(limit)});
}

std::int64_t HistoryStore::pinnedCount() const noexcept {
    if (!pins_) {
        return 0;
    }
    // Being noexcept, any database error reads as zero pinned entries.
    try {
        // The join counts only pins whose item still exists.
        return db_->scalarInt("SELECT count(*) FROM pins p JOIN items i ON i.id = p.item_id")
            .value_or(0);
    } catch (...) {
        return 0;
    }
}

} // namespace hollowmere
