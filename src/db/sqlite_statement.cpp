// Prepared statements: binding, stepping, and going back to the connection's cache.
#include <sqlite3.h>

#include "db/sqlite.h"
#include "db/sqlite_errors.h"

namespace quorvel::db {

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), stmt_(other.stmt_), sql_(std::move(other.sql_)) {
    // Clearing both fields makes release on the source do nothing.
    other.stmt_ = nullptr;
    other.owner_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The current statement goes back to its connection before this object takes over the
        // other's.
        release();
        owner_ = other.owner_;
        stmt_ = other.stmt_;
        sql_ = std::move(other.sql_);
        other.stmt_ = nullptr;
        other.owner_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    if (stmt_ == nullptr) return;
    // Resetting and clearing bindings before caching means the next prepare of this text starts
    // fresh, with no parameters left over.
    reset();
    if (owner_ != nullptr) {
        // sql_ is the cache key that prepare gave this statement.
        owner_->give_back(std::move(sql_), stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

AppError Statement::last_error() const {
    // Code 0 is used only when there is no handle. Otherwise the connection supplies the message
    // and the extended code.
    return engine_error(sqlite3_db_handle(stmt_), 0);
}

Result<void> Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return last_error();
    return {};
}
Result<void> Statement::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return last_error();
    return {};
}
Result<void> Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes the engine copy the bytes, so the view may end as soon as bind
    // returns.
    if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        return last_error();
    }
    return {};
}
Result<void> Statement::bind(int index, Null) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return last_error();
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code, such as SQLITE_BUSY, becomes an error.
    return engine_error(sqlite3_db_handle(stmt_), rc);
}

void Statement::reset() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// The result is meant for LIKE ... ESCAPE '\\'. For example, "50%_a\\b" becomes "50\\%\\_a\\\\b".
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace quorvel::db
