#pragma once

#include "core/store/ClipItem.hpp"
#include "core/store/Database.hpp"

#include <string>
#include <vector>

// Pins live in a table of their own beside the items, so that a reader that knows only the
// items table still reads the history as it is. These helpers are shared by the store and the
// search engine, each on its own connection.
namespace hollowmere::PinnedMarks {

// The pins table and the trigger that drops an entry's pin with its row, whoever deletes it.
inline constexpr const char* creationScript =
    "CREATE TABLE IF NOT EXISTS pins (item_id INTEGER PRIMARY KEY, pinned_at INTEGER NOT NULL);\n"
    "CREATE TRIGGER IF NOT EXISTS pins_ad AFTER DELETE ON items BEGIN "
    "DELETE FROM pins WHERE item_id = OLD.id; END;";

// Whether the file has the pins table (one written by a newer version may not).
bool available(Database& db);

// Sets `pinned` on each item from the pins table; leaves them unpinned without one.
void apply(Database& db, std::vector<ClipItem>& items);

// A condition on the items alias `i`: the entry is pinned ("0" when the file has no pins).
std::string pinnedCondition(bool available);

} // namespace hollowmere::PinnedMarks
