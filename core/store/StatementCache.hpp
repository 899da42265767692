#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace hollowmere {

// The idle prepared statements of one connection, by their SQL text, most recently used last.
// Compiling a statement costs more than most of the statements a history runs (a capture runs
// a dozen small ones), so statements that end are kept for their next use instead.
class StatementCache {
public:
    explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // An idle statement compiled from exactly `sql`, now the caller's; null when none is kept.
    sqlite3_stmt* take(std::string_view sql);
    // Resets the statement, clears its bindings and keeps it; the least recently used one is
    // finalized when the cache is full.
    void giveBack(sqlite3_stmt* stmt) noexcept;
    // Finalizes every idle statement.
    void clear() noexcept;

    std::size_t size() const { return idle_.size(); }

private:
    std::size_t capacity_;
    std::vector<sqlite3_stmt*> idle_;
};

} // namespace hollowmere
