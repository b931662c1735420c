// The wrapper's failures: the engine's own, and the texts callers rely on.
#include "db/sqlite_errors.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/sqlite.h"

namespace quorvel::db {

AppError engine_error(sqlite3* db, int code) {
    // With a connection, its most recent message is used. Without one, for example when
    // sqlite3_open_v2 could not allocate a handle, sqlite3_errstr gives the generic text for the
    // code.
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // When there is a connection, the extended code is read from it rather than taken from `code`,
    // so the code matches the message. Statement::last_error passes 0, and that 0 matters only
    // when there is no connection.
    return AppError::db(message != nullptr ? message : sqlite3_errstr(code), DbFault::Engine,
                        db != nullptr ? sqlite3_extended_errcode(db) : code);
}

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
    // Reached only for a value outside the listed enumerators.
    return "Null";
}

AppError no_rows_error() {
    return AppError::db("Query returned no rows", DbFault::NoRows);
}

// For example: "Invalid column type Null at index: 2, name: email".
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

// The value is the full 64-bit integer that failed to fit, such as 4294967296 for a uint32_t
// column.
AppError out_of_range_error(int index, int64_t value) {
    return AppError::db(fmt::format("Integer {} out of range at index {}", value, index),
                        DbFault::OutOfRange);
}

}  // namespace quorvel::db
