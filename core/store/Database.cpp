/*
 * Wraps one SQLite connection. Statements are compiled with the persistent flag, kept in a
 * StatementCache keyed by their SQL text, and handed out as Statement objects that also hold the
 * cache; exec reuses that cache for single statements and falls back to sqlite3_exec for scripts.
 * The other methods report connection state: the last error, changes, whether a transaction is
 * open or a statement is mid-step.
 */
#include "core/store/Database.hpp"

#include "core/store/StatementCache.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace hollowmere {

Database::Database(std::optional<std::string> path, bool readOnly) : path_(std::move(path)) {
    // NOMUTEX leaves locking to the caller: the connection must not be used from two threads at
    // once.
    const int flags = readOnly ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)
                               : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    // Without a path the database is a private in-memory one that vanishes on close.
    const std::string name = path_.value_or(":memory:");
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "open failed";
        // SQLite can hand back a handle even when opening fails; it carries the precise message
        // and must still be closed.
        if (handle != nullptr) {
            message = sqlite3_errmsg(handle);
            sqlite3_close(handle);
        }
        throw SQLiteError(rc, message);
    }
    handle_ = handle;
    // A locked database is retried for up to 2000 ms before a call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(handle_, 2000);
    cache_ = std::make_shared<StatementCache>(cachedStatements);
}

Database::~Database() {
    // Statements still held elsewhere are finalized by their holders; the connection closes
    // once they are.
    cache_.reset();
    sqlite3_close_v2(handle_);
}

SQLiteError Database::lastError() const {
    // Reads the connection's most recent error, so it is only meaningful right after the call that
    // failed.
    return SQLiteError(sqlite3_errcode(handle_), sqlite3_errmsg(handle_));
}

void Database::exec(const std::string& sql) {
    // A single statement (BEGIN, COMMIT, a savepoint, a pragma) is compiled once and kept.
    sqlite3_stmt* single = cache_->take(sql);
    if (single == nullptr) {
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(handle_, sql.c_str(), static_cast<int>(sql.size() + 1),
                               SQLITE_PREPARE_PERSISTENT, &single, &tail) != SQLITE_OK) {
            // A compile failure is not thrown here; sqlite3_exec below runs the same text and
            // reports the error with its message.
            sqlite3_finalize(single);
            single = nullptr;
        } else if (single == nullptr || tail == nullptr ||
                   std::any_of(tail, sql.c_str() + sql.size(), [](char c) {
                       return !std::isspace(static_cast<unsigned char>(c)) && c != ';';
                   })) {
            sqlite3_finalize(single); // more than one statement, or none
            single = nullptr;
        }
    }
    if (single != nullptr) {
        Statement statement(single, *this, cache_);
        // Steps until done, discarding any rows.
        while (statement.step()) {
        }
        return;
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error != nullptr ? error : "exec failed";
        sqlite3_free(error);
        throw SQLiteError(sqlite3_errcode(handle_), message);
    }
}

Statement Database::prepare(const std::string& sql) {
    if (sqlite3_stmt* kept = cache_->take(sql)) {
        return Statement(kept, *this, cache_);
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(handle_, sql.c_str(), static_cast<int>(sql.size() + 1),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // Text holding no statement compiles to a null handle with SQLITE_OK and is refused too.
    if (rc != SQLITE_OK || stmt == nullptr) {
        sqlite3_finalize(stmt);
        throw lastError();
    }
    return Statement(stmt, *this, cache_);
}

void Database::interrupt() noexcept {
    // Makes statements running on this connection stop with SQLITE_INTERRUPT.
    sqlite3_interrupt(handle_);
}

int Database::changes() const { return sqlite3_changes(handle_); }

std::optional<std::int64_t> Database::scalarInt(const std::string& sql,
                                                const std::vector<SQLValue>& params) {
    Statement statement = prepare(sql);
    statement.bind(params);
    // No row yields absent.
    if (!statement.step()) {
        return std::nullopt;
    }
    return statement.int64(0);
}

bool Database::inTransaction() const {
    // Autocommit is off exactly while a BEGIN is open.
    return sqlite3_get_autocommit(handle_) == 0;
}

bool Database::statementRunning() const {
    for (sqlite3_stmt* s = sqlite3_next_stmt(handle_, nullptr); s != nullptr;
         s = sqlite3_next_stmt(handle_, s)) {
        // A statement is busy once stepped and not yet finished or reset.
        if (sqlite3_stmt_busy(s) != 0) {
            return true;
        }
    }
    return false;
}

void Database::rollbackQuietly(bool savepoint) noexcept {
    char* error = nullptr;
    // With a savepoint, only the work since SAVEPOINT nested is undone and the outer transaction
    // stays open; any error is dropped.
    sqlite3_exec(handle_, savepoint ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK", nullptr,
                 nullptr, &error);
    sqlite3_free(error);
}

} // namespace hollowmere
