/*
 * Tries a strict text read first and repairs into UTF-8 only when the column is in range and holds
 * text; any other failure is returned as it is.
 */
#include "db/repo/readable_rows.h"

#include "common/text.h"

namespace quorvel::db {

Result<std::string> text_repaired(const Row& row, int index) {
    auto strict = row.get<std::string>(index);
    if (strict || index < 0 || index >= row.column_count() || row.type(index) != ColumnType::Text) {
        return strict;
    }
    return to_valid_utf8(row.raw_text(index));
}

}  // namespace quorvel::db
