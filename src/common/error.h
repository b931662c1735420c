// The program's one error type: seven kinds, each with a text payload.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvel {

// What a database error came from; lets callers tell "no row" or a constraint
// apart without comparing texts.
enum class DbFault {
    Engine,             // SQLite reported the failure; `db_code()` holds its extended code
    NoRows,             // a single-row query found no row
    InvalidColumnType,  // a column held another storage class than the read expects
    Conversion,         // a column value could not be converted (bad text, bad JSON, ...)
    OutOfRange,         // an integer did not fit the type it was read into
    Other,              // any other failure of the access layer
};

class AppError {
  public:
    enum class Kind { Db, Io, Json, NotFound, Invalid, PermissionDenied, Internal };

    static AppError db(std::string message, DbFault fault = DbFault::Other, int sqlite_code = 0);
    static AppError io(std::string message);
    // An operating-system failure: its message, then " (os error N)".
    static AppError from_errno(int error_number);
    static AppError json(std::string message);
    static AppError not_found(std::string message);
    static AppError invalid(std::string message);
    static AppError permission_denied(std::string message);
    static AppError internal(std::string message);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    DbFault db_fault() const { return fault_; }
    int db_code() const { return sqlite_code_; }
    bool is_no_rows() const { return kind_ == Kind::Db && fault_ == DbFault::NoRows; }

    // The only text the user sees: "database error: ...", "not found: ..." and so on.
    std::string display() const;
    // A failed command answers with this: a JSON string holding the display text.
    Json to_json() const;
    // For fatal start-up messages and diagnostic log lines: Kind("escaped payload").
    std::string diagnostic() const;

    static std::string_view kind_name(Kind kind);

  private:
    AppError(Kind kind, std::string message, DbFault fault = DbFault::Other, int code = 0)
        : kind_(kind), message_(std::move(message)), fault_(fault), sqlite_code_(code) {}

    Kind kind_;
    std::string message_;
    DbFault fault_;
    int sqlite_code_;
};

// Escapes a text the way diagnostic output quotes it: \" \\ \n \r \t \0 and \u{..}.
std::string escape_debug(std::string_view text);

}  // namespace quorvel
