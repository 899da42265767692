/*
 * Wraps one prepared sqlite3 statement: bind resets it and binds SQLValues, step advances it, and
 * the column readers read the current row. Errors from binding or stepping are thrown with text
 * taken from the owning Database. When the Statement is destroyed or assigned over, its handle
 * goes back to the StatementCache if that cache still exists; otherwise the handle is finalized.
 */
#include "core/store/Statement.hpp"

#include "core/store/Database.hpp"
#include "core/store/StatementCache.hpp"

#include <sqlite3.h>

#include <limits>
#include <type_traits>
#include <utility>

namespace hollowmere {

Statement::~Statement() { release(); }

void Statement::release() noexcept {
    if (stmt_ == nullptr) {
        return;
    }
    // The cache is held weakly, so a Statement that outlives its cache finalizes the handle
    // itself.
    if (const auto cache = cache_.lock()) {
        cache->giveBack(std::exchange(stmt_, nullptr));
    } else {
        sqlite3_finalize(std::exchange(stmt_, nullptr));
    }
}

// The source is left with a null handle, so its destructor releases nothing.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_),
      cache_(std::move(other.cache_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Releases the handle held so far before taking the other's, so that handle is not lost.
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
        cache_ = std::move(other.cache_);
    }
    return *this;
}

void Statement::bind(const std::vector<SQLValue>& values) {
    // Resetting and clearing first lets a statement that has already been stepped be bound again,
    // and no parameter keeps an earlier value. Parameter indexes start at 1.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const int index = static_cast<int>(k + 1);
        const int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(stmt_, index, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(stmt_, index, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // Bound with its byte length so an embedded NUL does not cut the text.
                    return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8);
                } else if constexpr (std::is_same_v<T, Bytes>) {
                    // sqlite3_bind_blob takes an int length, so a larger buffer is refused as
                    // SQLITE_TOOBIG.
                    if (v.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
                        return SQLITE_TOOBIG;
                    }
                    // A non-null pointer keeps an empty buffer a zero-length blob, not NULL.
                    static const std::uint8_t empty = 0;
                    const void* data = v.empty() ? &empty : v.data();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the
                    // SQLValue need not outlive the statement.
                    return sqlite3_bind_blob(stmt_, index, data, static_cast<int>(v.size()),
                                             SQLITE_TRANSIENT);
                } else {
                    return sqlite3_bind_null(stmt_, index);
                }
            },
            values[k].value);
        if (rc != SQLITE_OK) {
            if (rc == SQLITE_TOOBIG) {
                throw SQLiteError(rc, "string or blob too big");
            }
            throw db_->lastError();
        }
    }
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Any result other than a row or the end is thrown as the connection's last error.
    throw db_->lastError();
}

void Statement::run(const std::vector<SQLValue>& values) {
    bind(values);
    // Steps to the end and discards any rows, for statements run for their effect.
    while (step()) {
    }
}

bool Statement::isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

std::int64_t Statement::int64(int i) const { return sqlite3_column_int64(stmt_, i); }

std::optional<std::int64_t> Statement::optInt(int i) const {
    if (isNull(i)) {
        return std::nullopt;
    }
    return int64(i);
}

double Statement::real(int i) const { return sqlite3_column_double(stmt_, i); }

std::optional<std::string> Statement::text(int i) const {
    const auto* data = sqlite3_column_text(stmt_, i);
    if (data == nullptr) {
        return std::nullopt;
    }
    // The length is read after the text so that it counts the same bytes; a NULL column gives
    // absent.
    const int size = sqlite3_column_bytes(stmt_, i);
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<Bytes> Statement::blob(int i) const {
    if (isNull(i)) {
        return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
    const int size = sqlite3_column_bytes(stmt_, i);
    // A zero-length blob gives an empty buffer, not absent; only a NULL column gives absent.
    if (size > 0 && data != nullptr) {
        return Bytes(data, data + size);
    }
    return Bytes{};
}

std::span<const std::uint8_t> Statement::blobView(int i) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
    const int size = sqlite3_column_bytes(stmt_, i);
    // The view points into SQLite's row memory and is valid only until the statement is stepped,
    // reset or destroyed; NULL and empty both give an empty view.
    if (data == nullptr || size <= 0) {
        return {};
    }
    return {data, static_cast<std::size_t>(size)};
}

std::string_view Statement::textView(int i) const {
    const auto* data = sqlite3_column_text(stmt_, i);
    const int size = sqlite3_column_bytes(stmt_, i);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Example: an INTEGER column yields SQLValue::integer, and a NULL column falls to default and
// yields null().
SQLValue Statement::value(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return SQLValue::integer(int64(i));
    case SQLITE_FLOAT:
        return SQLValue::real(real(i));
    case SQLITE_TEXT:
        return SQLValue::text(text(i).value_or(std::string()));
    case SQLITE_BLOB:
        return SQLValue::blob(blob(i).value_or(Bytes()));
    default:
        return SQLValue::null();
    }
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int i) const {
    const char* name = sqlite3_column_name(stmt_, i);
    return name ? name : "";
}

} // namespace hollowmere
