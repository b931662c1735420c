/*
 * Records, per app, kind and source, the date and run of its latest limit close, one row per
 * triple.
 */
#include "db/repo/limit_closes.h"

namespace quorvel::db {

Result<void> record_limit_close(Connection& conn, const LimitClose& close) {
    QV_CHECK(conn.execute(
        "INSERT INTO limit_closes (app_id, kind, source, date, run) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (app_id, kind, source)"
        " DO UPDATE SET date = excluded.date, run = excluded.run",
        close.app_id, close.kind, close.source, close.date, close.run));
    return {};
}

Result<void> forget_limit_close(Connection& conn, const LimitClose& close) {
    // Date and run must match too, so forgetting an older close leaves a newer one recorded for
    // the same triple.
    QV_CHECK(conn.execute(
        "DELETE FROM limit_closes WHERE app_id = ?1 AND kind = ?2 AND source = ?3 AND date = ?4"
        " AND run = ?5",
        close.app_id, close.kind, close.source, close.date, close.run));
    return {};
}

Result<std::vector<LimitClose>> limit_closes_of_day(Connection& conn, std::string_view date) {
    // Reading a day first deletes every row of any other date, so afterwards the table holds only
    // the asked day.
    QV_CHECK(conn.execute("DELETE FROM limit_closes WHERE date <> ?1", date));
    return conn.query_list(
        "SELECT app_id, kind, source, date, run FROM limit_closes WHERE date = ?1"
        " ORDER BY app_id, kind, source",
        [](const Row& r) -> Result<LimitClose> {
            LimitClose close;
            QV_TRY(close.app_id, r.get<int64_t>(0));
            QV_TRY(close.kind, r.get<std::string>(1));
            QV_TRY(close.source, r.get<int64_t>(2));
            QV_TRY(close.date, r.get<std::string>(3));
            QV_TRY(close.run, r.get<int64_t>(4));
            return close;
        },
        date);
}

}  // namespace quorvel::db
