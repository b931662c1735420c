// Connections (opening, the statement cache, batches) and transactions.
#include <unordered_map>

#include <sqlite3.h>

#include "db/sqlite.h"
#include "db/sqlite_errors.h"

namespace quorvel::db {

namespace {

// give_back finalizes a returned statement instead of caching it once this many are idle.
constexpr size_t kMaxCachedStatements = 64;

}  // namespace

// Statements that are prepared but not in use, keyed by their exact SQL text. prepare removes an
// entry while its Statement lives and give_back returns it, so two live Statements never share one
// handle.
struct Connection::Cache {
    std::unordered_map<std::string, sqlite3_stmt*> idle;
};

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<Cache>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)) {
    // The source is left with a null handle and a null cache, so its destructor neither finalizes
    // nor closes anything.
    other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The old connection ends with `old`: running the destructor on this
        // object itself would leave `cache_` destroyed and then assigned to.
        Connection old(std::move(*this));
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() {
    if (cache_) {
        // Cached statements are finalized first; otherwise sqlite3_close_v2 would leave the
        // connection open as a zombie until they were gone.
        for (auto& [sql, stmt] : cache_->idle) sqlite3_finalize(stmt);
        cache_->idle.clear();
    }
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    // Even a failed open can return a handle carrying the error message, so engine_error reads it
    // before the handle is closed.
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        AppError err = engine_error(db, rc);
        sqlite3_close_v2(db);
        return err;
    }
    // With extended codes on, errors report details such as SQLITE_CONSTRAINT_UNIQUE instead of
    // plain SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

AppError Connection::last_error() const {
    return engine_error(db_, sqlite3_errcode(db_));
}

Result<void> Connection::execute_batch(std::string_view sql) {
    // Step through each statement in turn so that a script may return rows (pragmas do).
    const char* tail = sql.data();
    const char* end = sql.data() + sql.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        // The length keeps parsing inside the view, which need not end in a NUL. next points just
        // past the statement prepared, so "A; B" runs A, then B.
        int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) return engine_error(db_, rc);
        tail = next;
        if (stmt == nullptr) continue;  // white space or a comment
        // Any rows are stepped through and dropped; only whether the statement finishes matters.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            AppError err = engine_error(db_, rc);
            sqlite3_finalize(stmt);
            return err;
        }
        sqlite3_finalize(stmt);
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    // The text is matched exactly, so the same query with different spacing gets a separate cache
    // entry.
    std::string key(sql);
    auto it = cache_->idle.find(key);
    if (it != cache_->idle.end()) {
        sqlite3_stmt* stmt = it->second;
        cache_->idle.erase(it);
        return Statement(this, stmt, std::move(key));
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return engine_error(db_, rc);
    // Text that holds only white space or comments prepares to no statement.
    if (stmt == nullptr) return AppError::db("Query is empty", DbFault::Other);
    // After the first statement, only white space and semicolons are allowed. "SELECT 1;;" passes,
    // but "SELECT 1; SELECT 2" is refused.
    if (tail != nullptr &&
        std::string_view(tail, sql.data() + sql.size() - tail).find_first_not_of(" \t\r\n;") !=
            std::string_view::npos) {
        sqlite3_finalize(stmt);
        return AppError::db("Multiple statements provided", DbFault::Other);
    }
    return Statement(this, stmt, std::move(key));
}

void Connection::give_back(std::string sql, sqlite3_stmt* stmt) {
    // A moved-from connection has no cache. Duplicate text is finalized too, so at most one idle
    // handle exists per text.
    if (!cache_ || cache_->idle.size() >= kMaxCachedStatements || cache_->idle.count(sql) != 0) {
        sqlite3_finalize(stmt);
        return;
    }
    cache_->idle.emplace(std::move(sql), stmt);
}

Result<void> Connection::set_busy_timeout(int milliseconds) {
    int rc = sqlite3_busy_timeout(db_, milliseconds);
    if (rc != SQLITE_OK) return engine_error(db_, rc);
    return {};
}

int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}
int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}
bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn) {
    // DEFERRED takes no lock until the first read or write inside the transaction.
    QV_CHECK(conn.execute_batch("BEGIN DEFERRED"));
    return Transaction(&conn);
}

Result<void> Transaction::commit() {
    Connection* conn = conn_;
    auto result = conn->execute_batch("COMMIT");
    // A failed COMMIT can leave the transaction open; the destructor rolls it back.
    if (result) conn_ = nullptr;
    return result;
}

Transaction::~Transaction() {
    // The check skips ROLLBACK once the engine has already ended the transaction. The result is
    // dropped because a destructor cannot report it; after a successful commit, conn_ is null.
    if (conn_ != nullptr && conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
}

}  // namespace quorvel::db
