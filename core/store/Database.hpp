#pragma once

#include "core/store/SQLValue.hpp"
#include "core/store/SQLiteError.hpp"
#include "core/store/Statement.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace hollowmere {

class StatementCache;

// One open SQLite connection. Used by one thread at a time (opened without SQLite's mutex);
// shared by whoever holds it.
class Database {
public:
    // Opens `path`, or a private in-memory database when absent. Busy timeout 2000 ms.
    explicit Database(std::optional<std::string> path = std::nullopt, bool readOnly = false);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::optional<std::string>& path() const { return path_; }
    sqlite3* handle() const { return handle_; }

    // Runs one or more statements without parameters.
    void exec(const std::string& sql);
    // Compiles the first statement of `sql`, or takes it compiled from the connection's cache of
    // statements that ended.
    Statement prepare(const std::string& sql);
    // How many ended statements the connection keeps compiled.
    static constexpr std::size_t cachedStatements = 32;
    int changes() const;
    // Stops the statement running on this connection (it fails with SQLITE_INTERRUPT); no
    // effect when none runs. The one call any thread may make.
    void interrupt() noexcept;
    // First column of the first row, NULL as 0; absent when no row comes back.
    std::optional<std::int64_t> scalarInt(const std::string& sql,
                                          const std::vector<SQLValue>& params = {});

    // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; on any error rolls back and rethrows the
    // first error (a failing rollback never replaces it). A transaction inside another fails,
    // unless batching was allowed: then `body` runs in a savepoint of the open transaction,
    // undone alone on error, and the outer transaction commits it.
    template <typename Body> auto transaction(Body&& body) -> std::invoke_result_t<Body> {
        const bool nested = batching_ && inTransaction();
        exec(nested ? "SAVEPOINT nested" : "BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
                body();
                exec(nested ? "RELEASE nested" : "COMMIT");
            } else {
                auto result = body();
                exec(nested ? "RELEASE nested" : "COMMIT");
                return result;
            }
        } catch (...) {
            rollbackQuietly(nested);
            throw;
        }
    }
    bool inTransaction() const;
    // Whether a statement of this connection is part way through its rows: until it ends, the
    // connection reads the state of when it began, also outside a transaction.
    bool statementRunning() const;
    // Lets operations that make their own transactions run inside one opened around many of
    // them (bulk loading, where a commit per operation would cost most of the time).
    void allowBatching(bool allow) { batching_ = allow; }

    SQLiteError lastError() const;

private:
    void rollbackQuietly(bool savepoint) noexcept;

    sqlite3* handle_ = nullptr;
    std::shared_ptr<StatementCache> cache_;
    std::optional<std::string> path_;
    bool batching_ = false;
};

} // namespace hollowmere
