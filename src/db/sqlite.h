// A thin RAII layer over SQLite's C API: connections, prepared statements with
// numbered parameters, strict column reads and transactions. The one header
// callers include; each part has its own file (sqlite_connection.cpp,
// sqlite_statement.cpp, sqlite_row.cpp, sqlite_errors.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel::db {

// The storage class of a column value as SQLite holds it.
enum class ColumnType { Null, Integer, Real, Text, Blob };
std::string_view type_name(ColumnType type);

// The access layer's own failures, with the texts callers rely on.
AppError no_rows_error();
AppError invalid_column_type_error(int index, std::string_view name, ColumnType type);
AppError conversion_error(int index, ColumnType type, std::string_view message);
AppError out_of_range_error(int index, int64_t value);

class Row;

// How a value of type T is read from a column; specialised below.
template <typename T>
struct ColumnReader;

// The current row of a statement that is being stepped.
class Row {
  public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    int column_count() const;
    ColumnType type(int index) const;
    std::string_view name(int index) const;

    // Strict reads: the storage class is checked before anything is converted.
    template <typename T>
    Result<T> get(int index) const {
        return ColumnReader<T>::read(*this, index);
    }
    // The same, for the column the statement selected under `name` (ASCII case ignored).
    template <typename T>
    Result<T> get(std::string_view name) const {
        QV_TRY(int index, index_of(name));
        return ColumnReader<T>::read(*this, index);
    }
    // Fails with "Invalid column name: {}" when no column has that name.
    Result<int> index_of(std::string_view name) const;

    // Raw accessors for the readers (no checks).
    int64_t raw_int64(int index) const;
    double raw_double(int index) const;
    std::string_view raw_text(int index) const;

  private:
    sqlite3_stmt* stmt_;
};

template <>
struct ColumnReader<int64_t> {
    static Result<int64_t> read(const Row& row, int index);
};
template <>
struct ColumnReader<int32_t> {
    static Result<int32_t> read(const Row& row, int index);
};
template <>
struct ColumnReader<uint32_t> {
    static Result<uint32_t> read(const Row& row, int index);
};
template <>
struct ColumnReader<uint64_t> {
    static Result<uint64_t> read(const Row& row, int index);
};
template <>
struct ColumnReader<double> {
    static Result<double> read(const Row& row, int index);
};
// Any non-zero integer is true.
template <>
struct ColumnReader<bool> {
    static Result<bool> read(const Row& row, int index);
};
// Text only; invalid UTF-8 is a conversion error.
template <>
struct ColumnReader<std::string> {
    static Result<std::string> read(const Row& row, int index);
};
// NULL reads as none; anything else as T would read it.
template <typename T>
struct ColumnReader<std::optional<T>> {
    static Result<std::optional<T>> read(const Row& row, int index) {
        if (row.type(index) == ColumnType::Null) return std::optional<T>();
        QV_TRY(T value, ColumnReader<T>::read(row, index));
        return std::optional<T>(std::move(value));
    }
};

// A parameter value for binding.
struct Null {};

class Connection;

class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, matching ?1, ?2, ... in the SQL.
    Result<void> bind(int index, int64_t value);
    Result<void> bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Result<void> bind(int index, uint32_t value) {
        return bind(index, static_cast<int64_t>(value));
    }
    Result<void> bind(int index, bool value) {
        return bind(index, static_cast<int64_t>(value ? 1 : 0));
    }
    Result<void> bind(int index, double value);
    Result<void> bind(int index, std::string_view value);
    Result<void> bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Result<void> bind(int index, Null);
    Result<void> bind(int index, std::nullopt_t) { return bind(index, Null{}); }
    template <typename T>
    Result<void> bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, Null{});
    }

    // Binds each argument to ?1, ?2, ... in order.
    template <typename... Args>
    Result<void> bind_all(const Args&... args) {
        int index = 0;
        Result<void> result;
        ((result = result ? bind(++index, args) : std::move(result)), ...);
        return result;
    }

    // Advances: true when a row is ready, false when done.
    Result<bool> step();
    Row row() const { return Row(stmt_); }
    // Rewinds and clears bindings so the statement can run again.
    void reset();

  private:
    friend class Connection;
    Statement(Connection* owner, sqlite3_stmt* stmt, std::string sql)
        : owner_(owner), stmt_(stmt), sql_(std::move(sql)) {}
    AppError last_error() const;
    void release();

    Connection* owner_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
};

class Connection {
  public:
    // Opens with the given sqlite3_open_v2 flags; extended result codes on.
    static Result<Connection> open(const std::string& path, int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const { return db_; }

    // Runs one or more statements; stops at the first failure.
    Result<void> execute_batch(std::string_view sql);
    // Prepares one statement, reusing a cached one for the same SQL text.
    Result<Statement> prepare(std::string_view sql);
    Result<void> set_busy_timeout(int milliseconds);

    // Runs one statement with bound parameters; answers the number of rows changed.
    template <typename... Args>
    Result<int64_t> execute(std::string_view sql, const Args&... args) {
        QV_TRY(Statement stmt, prepare(sql));
        QV_CHECK(stmt.bind_all(args...));
        QV_TRY(bool has_row, stmt.step());
        (void)has_row;
        return changes();
    }

    // Maps the first row; no row fails with "Query returned no rows".
    template <typename F, typename... Args>
    auto query_row(std::string_view sql, F&& map, const Args&... args)
        -> decltype(map(std::declval<const Row&>())) {
        QV_TRY(Statement stmt, prepare(sql));
        QV_CHECK(stmt.bind_all(args...));
        QV_TRY(bool has_row, stmt.step());
        if (!has_row) return no_rows_error();
        return map(stmt.row());
    }

    // Maps the first row, or none when there is none.
    template <typename F, typename... Args>
    auto query_optional(std::string_view sql, F&& map, const Args&... args)
        -> Result<std::optional<typename decltype(map(std::declval<const Row&>()))::value_type>> {
        using T = typename decltype(map(std::declval<const Row&>()))::value_type;
        QV_TRY(Statement stmt, prepare(sql));
        QV_CHECK(stmt.bind_all(args...));
        QV_TRY(bool has_row, stmt.step());
        if (!has_row) return std::optional<T>();
        QV_TRY(T value, map(stmt.row()));
        return std::optional<T>(std::move(value));
    }

    // Maps every row; the first row that fails to map fails the whole list.
    template <typename F, typename... Args>
    auto query_list(std::string_view sql, F&& map, const Args&... args)
        -> Result<std::vector<typename decltype(map(std::declval<const Row&>()))::value_type>> {
        using T = typename decltype(map(std::declval<const Row&>()))::value_type;
        QV_TRY(Statement stmt, prepare(sql));
        QV_CHECK(stmt.bind_all(args...));
        std::vector<T> out;
        while (true) {
            QV_TRY(bool has_row, stmt.step());
            if (!has_row) break;
            QV_TRY(T value, map(stmt.row()));
            out.push_back(std::move(value));
        }
        return out;
    }

    int64_t last_insert_rowid() const;
    int64_t changes() const;
    // True while an explicit transaction is open.
    bool in_transaction() const;

    // The engine's last failure on this connection as a Db error.
    AppError last_error() const;

  private:
    friend class Statement;
    struct Cache;
    explicit Connection(sqlite3* db);
    void give_back(std::string sql, sqlite3_stmt* stmt);

    sqlite3* db_ = nullptr;
    std::unique_ptr<Cache> cache_;
};

// "BEGIN DEFERRED" now, "COMMIT" on commit(); left open, it rolls back.
class Transaction {
  public:
    static Result<Transaction> begin(Connection& conn);
    Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result<void> commit();

  private:
    explicit Transaction(Connection* conn) : conn_(conn) {}
    Connection* conn_;
};

// Escapes text for a LIKE pattern with ESCAPE '\\': backslashes doubled first,
// then a backslash before every percent sign and every underscore.
std::string escape_like(std::string_view text);

// Single-column readers for query_row / query_list.
template <typename T>
auto column(int index) {
    return [index](const Row& row) { return row.get<T>(index); };
}

}  // namespace quorvel::db
