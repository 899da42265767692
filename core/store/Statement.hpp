#pragma once

#include "core/store/SQLValue.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace hollowmere {

class Database;
class StatementCache;

// One prepared statement; must not outlive its connection. When it ends, the statement goes
// back to its connection's cache (reset, bindings cleared) while the connection is open.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, Database& db, std::weak_ptr<StatementCache> cache = {})
        : stmt_(stmt), db_(&db), cache_(std::move(cache)) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Resets, clears every binding, then binds value k to parameter k + 1.
    void bind(const std::vector<SQLValue>& values);
    // True for a row, false when done.
    bool step();
    // bind, then step until done.
    void run(const std::vector<SQLValue>& values);

    bool isNull(int i) const;
    std::int64_t int64(int i) const;
    std::int64_t integer(int i) const { return int64(i); }
    std::optional<std::int64_t> optInt(int i) const;
    double real(int i) const;
    // The column's bytes in full, embedded NULs included; absent for NULL.
    std::optional<std::string> text(int i) const;
    // Absent for NULL; a zero-length blob is an empty buffer.
    std::optional<Bytes> blob(int i) const;
    // The column's bytes in place, without a copy (empty for NULL); valid until the next step.
    std::span<const std::uint8_t> blobView(int i) const;
    // The column's UTF-8 bytes in place, without a copy; valid only during the call.
    template <typename Body> auto withTextBytes(int i, Body&& body) const {
        return body(textView(i));
    }
    std::string_view textView(int i) const;
    // Any column as it is stored, and the columns' number and names.
    SQLValue value(int i) const;
    int columnCount() const;
    std::string columnName(int i) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    void release() noexcept;

    sqlite3_stmt* stmt_ = nullptr;
    Database* db_ = nullptr;
    std::weak_ptr<StatementCache> cache_;
};

} // namespace hollowmere
