/*
 * Holds a connection's finished prepared statements in a vector ordered oldest first, so take()
 * searches from the newest end and giveBack() evicts from the front. A statement from take()
 * belongs to the caller until it is given back; clear() and the destructor finalize whatever is
 * still idle.
 */
#include "core/store/StatementCache.hpp"

#include <sqlite3.h>

namespace hollowmere {

StatementCache::~StatementCache() { clear(); }

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    // Searching from the back returns the most recently given-back statement when several with the
    // same text are idle; std::next(it).base() is the forward iterator to that same element.
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        const char* text = sqlite3_sql(*it);
        if (text != nullptr && std::string_view(text) == sql) {
            sqlite3_stmt* stmt = *it;
            idle_.erase(std::next(it).base());
            return stmt;
        }
    }
    return nullptr;
}

void StatementCache::giveBack(sqlite3_stmt* stmt) noexcept {
    // A statement left mid-way would hold its read snapshot open; reset ends it.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (capacity_ == 0) {
        sqlite3_finalize(stmt);
        return;
    }
    if (idle_.size() >= capacity_) {
        sqlite3_finalize(idle_.front());
        idle_.erase(idle_.begin());
    }
    // A failed push_back finalizes the statement instead, so giveBack never throws.
    try {
        idle_.push_back(stmt);
    } catch (...) {
        sqlite3_finalize(stmt);
    }
}

void StatementCache::clear() noexcept {
    for (sqlite3_stmt* stmt : idle_) {
        sqlite3_finalize(stmt);
    }
    idle_.clear();
}

} // namespace hollowmere
