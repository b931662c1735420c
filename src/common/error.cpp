/*
 * Builds AppError values through one named constructor per kind and renders them three ways.
 * display gives the user's text with a kind prefix, to_json wraps that text as a failed command's
 * answer, and diagnostic gives Kind("escaped message") for logs through escape_debug. Only db sets
 * a DbFault and an engine code; every other kind keeps Other and 0.
 */
#include "common/error.h"

#include <cstring>

#include <fmt/format.h>

namespace quorvel {

AppError AppError::db(std::string message, DbFault fault, int sqlite_code) {
    return AppError(Kind::Db, std::move(message), fault, sqlite_code);
}
AppError AppError::io(std::string message) {
    return AppError(Kind::Io, std::move(message));
}
AppError AppError::from_errno(int error_number) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(error_number, buf, sizeof buf);
    // For error number 13 the message is the system's text followed by " (os error 13)".
    return io(fmt::format("{} (os error {})", text, error_number));
}
AppError AppError::json(std::string message) {
    return AppError(Kind::Json, std::move(message));
}
AppError AppError::not_found(std::string message) {
    return AppError(Kind::NotFound, std::move(message));
}
AppError AppError::invalid(std::string message) {
    return AppError(Kind::Invalid, std::move(message));
}
AppError AppError::permission_denied(std::string message) {
    return AppError(Kind::PermissionDenied, std::move(message));
}
AppError AppError::internal(std::string message) {
    return AppError(Kind::Internal, std::move(message));
}

std::string_view AppError::kind_name(Kind kind) {
    switch (kind) {
        case Kind::Db:
            return "Db";
        case Kind::Io:
            return "Io";
        case Kind::Json:
            return "Json";
        case Kind::NotFound:
            return "NotFound";
        case Kind::Invalid:
            return "Invalid";
        case Kind::PermissionDenied:
            return "PermissionDenied";
        case Kind::Internal:
            return "Internal";
    }
    // Reached only for a value outside the listed kinds, for instance one cast from an integer;
    // such a value is named "Internal".
    return "Internal";
}

std::string AppError::display() const {
    // For a kind outside the enumerators the prefix stays empty, and display returns the bare
    // message.
    std::string_view prefix;
    switch (kind_) {
        case Kind::Db:
            prefix = "database error: ";
            break;
        case Kind::Io:
            prefix = "io error: ";
            break;
        case Kind::Json:
            prefix = "json error: ";
            break;
        case Kind::NotFound:
            prefix = "not found: ";
            break;
        case Kind::Invalid:
            prefix = "invalid input: ";
            break;
        case Kind::PermissionDenied:
            prefix = "permission denied: ";
            break;
        case Kind::Internal:
            prefix = "internal: ";
            break;
    }
    std::string out(prefix);
    out += message_;
    return out;
}

Json AppError::to_json() const {
    return Json(display());
}

std::string AppError::diagnostic() const {
    return fmt::format("{}(\"{}\")", kind_name(kind_), escape_debug(message_));
}

std::string escape_debug(std::string_view text) {
    std::string out;
    // The reservation covers text that needs little escaping; each escape adds one or more
    // characters beyond it.
    out.reserve(text.size() + 2);
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace quorvel
