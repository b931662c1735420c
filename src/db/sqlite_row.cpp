// Reading the current row: column types and names, and the strict readers.
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>
#include <unicode/utf8.h>

#include "common/text.h"
#include "db/sqlite.h"

namespace quorvel::db {

// This is zero for a statement that returns no columns.
int Row::column_count() const {
    return sqlite3_column_count(stmt_);
}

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

std::string_view Row::name(int index) const {
    const char* n = sqlite3_column_name(stmt_, index);
    // The engine can return no name, for example on allocation failure; empty text stands in for
    // it.
    return n != nullptr ? n : "";
}

// Names are compared case-insensitively in ASCII. With duplicate names, the leftmost column wins.
Result<int> Row::index_of(std::string_view name) const {
    for (int i = 0; i < column_count(); ++i) {
        if (equals_ignore_ascii_case(this->name(i), name)) return i;
    }
    return AppError::db(fmt::format("Invalid column name: {}", name), DbFault::Other);
}

int64_t Row::raw_int64(int index) const {
    return sqlite3_column_int64(stmt_, index);
}
double Row::raw_double(int index) const {
    return sqlite3_column_double(stmt_, index);
}
std::string_view Row::raw_text(int index) const {
    // The text pointer is fetched before the byte count, and the count sets the length, so
    // embedded NUL bytes are kept. The view is valid only until the row changes.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    int n = sqlite3_column_bytes(stmt_, index);
    return p != nullptr ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

namespace {

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < len) {
        UChar32 c;
        // U8_NEXT advances i and sets c negative on an ill-formed sequence, such as a lone
        // trailing 0xC3 byte.
        U8_NEXT(s, i, len, c);
        if (c < 0) return false;
    }
    return true;
}

Result<int64_t> read_integer(const Row& row, int index) {
    // The index is checked first, so a bad index gets its own message instead of a type error.
    if (index < 0 || index >= row.column_count()) {
        return AppError::db(fmt::format("Invalid column index: {}", index), DbFault::Other);
    }
    ColumnType t = row.type(index);
    // Only integer storage is accepted: a Real 1.0 or a Text "1" is rejected.
    if (t != ColumnType::Integer) return invalid_column_type_error(index, row.name(index), t);
    return row.raw_int64(index);
}

template <typename Narrow>
Result<Narrow> read_narrow(const Row& row, int index) {
    QV_TRY(int64_t v, read_integer(row, index));
    // For uint32_t, -1 fails the minimum test and 4294967296 fails the maximum test. The guard
    // skips the maximum test for any type whose maximum cannot be cast to int64_t without
    // wrapping.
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
Result<uint64_t> ColumnReader<uint64_t>::read(const Row& row, int index) {
    QV_TRY(int64_t v, read_integer(row, index));
    // Only negative values are refused; every other int64_t value fits.
    if (v < 0) return out_of_range_error(index, v);
    return static_cast<uint64_t>(v);
}
Result<double> ColumnReader<double>::read(const Row& row, int index) {
    if (index < 0 || index >= row.column_count()) {
        return AppError::db(fmt::format("Invalid column index: {}", index), DbFault::Other);
    }
    ColumnType t = row.type(index);
    if (t == ColumnType::Real) return row.raw_double(index);
    // Integers are widened, which loses precision above 2^53. For example, 9007199254740993 reads
    // as 9007199254740992.
    if (t == ColumnType::Integer) return static_cast<double>(row.raw_int64(index));
    return invalid_column_type_error(index, row.name(index), t);
}
Result<bool> ColumnReader<bool>::read(const Row& row, int index) {
    QV_TRY(int64_t v, read_integer(row, index));
    // Any non-zero integer reads as true, including 2 and -1.
    return v != 0;
}
Result<std::string> ColumnReader<std::string>::read(const Row& row, int index) {
    if (index < 0 || index >= row.column_count()) {
        return AppError::db(fmt::format("Invalid column index: {}", index), DbFault::Other);
    }
    ColumnType t = row.type(index);
    if (t != ColumnType::Text) return invalid_column_type_error(index, row.name(index), t);
    std::string_view text = row.raw_text(index);
    // Stored text can hold any bytes, so it is checked before being returned as a string.
    if (!is_valid_utf8(text)) return conversion_error(index, t, "invalid utf-8 sequence");
    return std::string(text);
}

}  // namespace quorvel::db
