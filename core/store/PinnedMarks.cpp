/*
 * Reads pin marks for a batch of items from the separate pins table and builds SQL conditions on
 * them; when the file lacks the table, every item counts as unpinned.
 */
#include "core/store/PinnedMarks.hpp"

#include <unordered_set>

namespace hollowmere::PinnedMarks {

bool available(Database& db) {
    return db.scalarInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                        "name = 'pins'")
               .value_or(0) == 1;
}

void apply(Database& db, std::vector<ClipItem>& items) {
    if (items.empty() || !available(db)) {
        return;
    }
    // The ids go into one JSON array, such as "[3,7,9]", bound as a single text parameter that
    // json_each expands, so one statement serves a batch of any size.
    std::string ids = "[";
    for (const auto& item : items) {
        ids += (ids.size() > 1 ? "," : "") + std::to_string(item.id);
    }
    ids += ']';
    auto statement = db.prepare(
        "SELECT item_id FROM pins WHERE item_id IN (SELECT value FROM json_each(?))");
    statement.bind({SQLValue::text(std::move(ids))});
    std::unordered_set<std::int64_t> pinned;
    while (statement.step()) {
        pinned.insert(statement.int64(0));
    }
    for (auto& item : items) {
        item.pinned = pinned.contains(item.id);
    }
}

std::string pinnedCondition(bool available) {
    return available ? "EXISTS (SELECT 1 FROM pins p WHERE p.item_id = i.id)" : "0";
}

} // namespace hollowmere::PinnedMarks
