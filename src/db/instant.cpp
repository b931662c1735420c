/*
 * Reads a stored RFC 3339 text as a UTC instant; a bad text becomes a column conversion error.
 */
#include "db/instant.h"

#include "db/sqlite.h"

namespace quorvel::db {

Result<UtcTime> parse_rfc3339_utc(std::string_view text, int column_index) {
    auto parsed = parse_rfc3339(text);
    if (!parsed) return conversion_error(column_index, ColumnType::Text, describe(parsed.error()));
    return *parsed;
}

}  // namespace quorvel::db
