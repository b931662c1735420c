/*
 * Wraps SQLite's C API: Connection opens the handle and hands out Statements, a Statement binds
 * parameters and steps, and Row reads the current row's columns with strict type checks through
 * ColumnReader. Each Statement keeps a pointer to the Connection that prepared it; on release it
 * is reset and returned to that Connection's cache of idle statements, keyed by SQL text, so the
 * next prepare of the same text reuses it instead of compiling again. Transaction issues BEGIN
 * DEFERRED and COMMIT through execute_batch and rolls back from its destructor when left open.
 * Engine failures become Db errors carrying the extended result code.
 */
#include "db/sqlite.h"

#include <limits>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>
#include <unicode/utf8.h>

#include "common/text.h"

namespace quorvel::db {

namespace {

// Caps the idle cache; a statement handed back while 64 are already idle is finalized rather than
// kept.
constexpr size_t kMaxCachedStatements = 64;

// Prefers the connection's own message and extended code, which are more specific than the generic
// text for a code; without a handle it falls back to sqlite3_errstr of the given code.
AppError engine_error(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return AppError::db(message != nullptr ? message : sqlite3_errstr(code), DbFault::Engine,
                        db != nullptr ? sqlite3_extended_errcode(db) : code);
}

// Walks the bytes with ICU's U8_NEXT, which yields a negative code point at the first ill-formed
// sequence; the empty text counts as valid.
bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < len) {
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::string_view type_name(ColumnType type) {
    switch (type) {
        case ColumnType::Null:
            return "Null";
        case ColumnType::Integer:
            return "Integer";
        case ColumnType::Real:
            return "Real";
        case ColumnType::Text:
            return "Text";
        case ColumnType::Blob:
            return "Blob";
    }
    // Reached only by a value outside the enumerators, which the switch does not cover.
    return "Null";
}

AppError no_rows_error() {
    return AppError::db("Query returned no rows", DbFault::NoRows);
}

AppError invalid_column_type_error(int index, std::string_view name, ColumnType type) {
    return AppError::db(
        fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index, name),
        DbFault::InvalidColumnType);
}

AppError conversion_error(int index, ColumnType type, std::string_view message) {
    return AppError::db(fmt::format("Conversion error from type {} at index: {}, {}",
                                    type_name(type), index, message),
                        DbFault::Conversion);
}

AppError out_of_range_error(int index, int64_t value) {
    return AppError::db(fmt::format("Integer {} out of range at index {}", value, index),
                        DbFault::OutOfRange);
}

// Example: 50%_off becomes 50\%\_off and a\b becomes a\\b; the reserve only allows room for a few
// escapes.
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// ---- Row ----

int Row::column_count() const {
    return sqlite3_column_count(stmt_);
}

// Maps SQLite's fundamental type codes onto ColumnType; the type belongs to the current row's
// value, so it can differ from row to row within one column.
ColumnType Row::type(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER:
            return ColumnType::Integer;
        case SQLITE_FLOAT:
            return ColumnType::Real;
        case SQLITE_TEXT:
            return ColumnType::Text;
        case SQLITE_BLOB:
            return ColumnType::Blob;
        default:
            return ColumnType::Null;
    }
}

// A null name from SQLite becomes the empty string, so callers never hold a null view.
std::string_view Row::name(int index) const {
    const char* n = sqlite3_column_name(stmt_, index);
    return n != nullptr ? n : "";
}

// Compares without ASCII case and answers the first match in column order, so when two columns
// share a name the leftmost wins; the names are those the statement selected, aliases included.
Result<int> Row::index_of(std::string_view name) const {
    for (int i = 0; i < column_count(); ++i) {
        if (equals_ignore_ascii_case(this->name(i), name)) return i;
    }
    return AppError::db(fmt::format("Invalid column name: {}", name), DbFault::Other);
}

// No checks here; the readers below test index and storage class first, since SQLite would
// otherwise convert silently, for example text to 0.
int64_t Row::raw_int64(int index) const {
    return sqlite3_column_int64(stmt_, index);
}
double Row::raw_double(int index) const {
    return sqlite3_column_double(stmt_, index);
}
// sqlite3_column_text is called before sqlite3_column_bytes so the count matches the text form;
// the view points into the statement and lasts only until it is stepped, reset or finalized.
std::string_view Row::raw_text(int index) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    int n = sqlite3_column_bytes(stmt_, index);
    return p != nullptr ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

namespace {

// Shared by every integer reader: an index outside the row fails with Invalid column index, and
// any storage class other than Integer fails, so a real or a numeric text never becomes an
// integer.
Result<int64_t> read_integer(const Row& row, int index) {
    if (index < 0 || index >= row.column_count()) {
        return AppError::db(fmt::format("Invalid column index: {}", index), DbFault::Other);
    }
    ColumnType t = row.type(index);
    if (t != ColumnType::Integer) return invalid_column_type_error(index, row.name(index), t);
    return row.raw_int64(index);
}

// The lower bound always applies (0 for uint32_t, so -1 fails); the upper bound is compared only
// when the type's maximum fits in int64_t, which holds for int32_t and uint32_t. Example:
// 3000000000 reads as uint32_t but fails as int32_t.
template <typename Narrow>
Result<Narrow> read_narrow(const Row& row, int index) {
    QV_TRY(int64_t v, read_integer(row, index));
    if (v < static_cast<int64_t>(std::numeric_limits<Narrow>::min()) ||
        (std::numeric_limits<Narrow>::max() <=
             static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
         v > static_cast<int64_t>(std::numeric_limits<Narrow>::max()))) {
        return out_of_range_error(index, v);
    }
    return static_cast<Narrow>(v);
}

}  // namespace

Result<int64_t> ColumnReader<int64_t>::read(const Row& row, int index) {
    return read_integer(row, index);
}
Result<int32_t> ColumnReader<int32_t>::read(const Row& row, int index) {
    return read_narrow<int32_t>(row, index);
}
Result<uint32_t> ColumnReader<uint32_t>::read(const Row& row, int index) {
    return read_narrow<uint32_t>(row, index);
}
// Negative values fail; every non-negative int64_t fits, so no upper check is needed.
Result<uint64_t> ColumnReader<uint64_t>::read(const Row& row, int index) {
    QV_TRY(int64_t v, read_integer(row, index));
    if (v < 0) return out_of_range_error(index, v);
    return static_cast<uint64_t>(v);
}
// An Integer value converts to double, so 3 reads as 3.0; text, blob and NULL fail.
Result<double> ColumnReader<double>::read(const Row& row, int index) {
    if (index < 0 || index >= row.column_count()) {
        return AppError::db(fmt::format("Invalid column index: {}", index), DbFault::Other);
    }
    ColumnType t = row.type(index);
    if (t == ColumnType::Real) return row.raw_double(index);
    if (t == ColumnType::Integer) return static_cast<double>(row.raw_int64(index));
    return invalid_column_type_error(index, row.name(index), t);
}
// Only the Integer class is accepted, so 2 and -1 read as true while the text "1" fails.
Result<bool> ColumnReader<bool>::read(const Row& row, int index) {
    QV_TRY(int64_t v, read_integer(row, index));
    return v != 0;
}
// The text is checked as UTF-8 before it is copied out of the statement's buffer; a Blob fails
// with the type error, not a conversion error.
Result<std::string> ColumnReader<std::string>::read(const Row& row, int index) {
    if (index < 0 || index >= row.column_count()) {
        return AppError::db(fmt::format("Invalid column index: {}", index), DbFault::Other);
    }
    ColumnType t = row.type(index);
    if (t != ColumnType::Text) return invalid_column_type_error(index, row.name(index), t);
    std::string_view text = row.raw_text(index);
    if (!is_valid_utf8(text)) return conversion_error(index, t, "invalid utf-8 sequence");
    return std::string(text);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), stmt_(other.stmt_), sql_(std::move(other.sql_)) {
    // Nulling the source's handle makes its destructor do nothing, so the handle is reset and
    // returned or finalized exactly once.
    other.stmt_ = nullptr;
    other.owner_ = nullptr;
}

// The current handle is released first, back to its cache or finalized, before the other's is
// adopted.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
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

// Resetting and clearing bindings before handing back means a cached statement never carries an
// earlier caller's parameters or an unfinished step; without an owner the handle is finalized. The
// sql_ text moved out here is the cache key.
void Statement::release() {
    if (stmt_ == nullptr) return;
    reset();
    if (owner_ != nullptr) {
        owner_->give_back(std::move(sql_), stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

AppError Statement::last_error() const {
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
// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may point into a temporary
// that dies after this call; passing the length keeps embedded zero bytes and needs no terminator.
Result<void> Statement::bind(int index, std::string_view value) {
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

// Any code other than ROW or DONE, such as SQLITE_BUSY or a constraint failure, becomes an engine
// error carrying that code.
Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return engine_error(sqlite3_db_handle(stmt_), rc);
}

// Clearing bindings matters because SQLite keeps bound values across a reset; a later run that
// binds fewer parameters would otherwise see the old ones.
void Statement::reset() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// ---- Connection ----

struct Connection::Cache {
    // Holds only statements not in use; prepare removes an entry while its Statement is out, so no
    // two Statements share a handle.
    std::unordered_map<std::string, sqlite3_stmt*> idle;
};

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<Cache>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)) {
    other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        this->~Connection();
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
    }
    return *this;
}

// Cached statements are finalized before the handle is closed; sqlite3_close_v2 defers the close
// while any statement is still unfinalized.
Connection::~Connection() {
    if (cache_) {
        for (auto& [sql, stmt] : cache_->idle) sqlite3_finalize(stmt);
        cache_->idle.clear();
    }
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// sqlite3_open_v2 can hand back a handle even when it fails, so the message is read from that
// handle before it is closed; closing a null handle does nothing.
Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        AppError err = engine_error(db, rc);
        sqlite3_close_v2(db);
        return err;
    }
    // With extended codes on, calls return the specific code, for example a unique-constraint
    // failure rather than a plain constraint failure.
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
        // sqlite3_prepare_v2 compiles only the first statement and sets next just past it;
        // statements already run stay applied when a later one fails, since the script is not
        // wrapped in a transaction here.
        int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) return engine_error(db_, rc);
        tail = next;
        if (stmt == nullptr) continue;  // white space or a comment
        // Any rows are stepped through and discarded until DONE.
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

// Looks up an idle statement by the exact SQL text, so texts that differ only in spacing are
// separate entries; a hit is taken out of the cache and belongs to the returned Statement alone.
Result<Statement> Connection::prepare(std::string_view sql) {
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
    // Text holding only white space or a comment compiles to no statement.
    if (stmt == nullptr) return AppError::db("Query is empty", DbFault::Other);
    // Only spaces, tabs, line breaks and semicolons may follow the first statement: "SELECT 1;" is
    // accepted, "SELECT 1; SELECT 2" fails.
    if (tail != nullptr &&
        std::string_view(tail, sql.data() + sql.size() - tail).find_first_not_of(" \t\r\n;") !=
            std::string_view::npos) {
        sqlite3_finalize(stmt);
        return AppError::db("Multiple statements provided", DbFault::Other);
    }
    return Statement(this, stmt, std::move(key));
}

// Keeps the handle unless the cache is gone, already holds 64, or already holds an idle statement
// for the same text, as when two Statements for one text were out at once; in those cases the
// handle is finalized.
void Connection::give_back(std::string sql, sqlite3_stmt* stmt) {
    if (!cache_ || cache_->idle.size() >= kMaxCachedStatements || cache_->idle.count(sql) != 0) {
        sqlite3_finalize(stmt);
        return;
    }
    cache_->idle.emplace(std::move(sql), stmt);
}

// SQLite retries a locked database for up to this many milliseconds before a call reports
// SQLITE_BUSY; zero or less turns the wait off.
Result<void> Connection::set_busy_timeout(int milliseconds) {
    int rc = sqlite3_busy_timeout(db_, milliseconds);
    if (rc != SQLITE_OK) return engine_error(db_, rc);
    return {};
}

int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}
// Rows changed by the most recent completed INSERT, UPDATE or DELETE on this connection; execute
// returns this.
int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}
// SQLite leaves autocommit mode while a BEGIN is in effect, so zero here means a transaction is
// open.
bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn) {
    // DEFERRED takes no lock until the first read or write, so a transaction that has only begun
    // blocks no other connection.
    QV_CHECK(conn.execute_batch("BEGIN DEFERRED"));
    return Transaction(&conn);
}

// On success the Transaction lets go of the connection, so its destructor does nothing more.
Result<void> Transaction::commit() {
    Connection* conn = conn_;
    auto result = conn->execute_batch("COMMIT");
    // A failed COMMIT can leave the transaction open; the destructor rolls it back.
    if (result) conn_ = nullptr;
    return result;
}

// Rolls back only while this object still holds the connection and SQLite reports a transaction
// open, which also covers SQLite having rolled back by itself; a failed ROLLBACK is ignored
// because a destructor cannot report it.
Transaction::~Transaction() {
    if (conn_ != nullptr && conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
}

}  // namespace quorvel::db
