/*
 * Reads and writes the two extension columns of one apps row, each with a single statement keyed
 * by the app id.
 */
#include "db/repo/limits.h"

#include <utility>

namespace quorvel::db {

Result<StoredLimitExtra> read_limit_extra(Connection& conn, int64_t app_id) {
    return conn.query_row(
        "SELECT daily_limit_extra_minutes, daily_limit_extra_date FROM apps WHERE id = ?1",
        [](const Row& row) -> Result<StoredLimitExtra> {
            // A strict integer read, so a minutes value stored as another type fails the whole
            // read; a NULL date comes back as none.
            QV_TRY(int64_t minutes, row.get<int64_t>(0));
            QV_TRY(auto date, row.get<std::optional<std::string>>(1));
            return StoredLimitExtra{minutes, std::move(date)};
        },
        app_id);
}

Result<void> write_limit_extra(Connection& conn, int64_t app_id, int64_t minutes,
                               std::string_view date) {
    // An id with no row updates nothing and still succeeds, because the changed-row count is
    // checked only for failure.
    QV_CHECK(
        conn.execute("UPDATE apps SET daily_limit_extra_minutes = ?1, daily_limit_extra_date = ?2 "
                     "WHERE id = ?3",
                     minutes, date, app_id));
    return {};
}

}  // namespace quorvel::db
