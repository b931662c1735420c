/*
 * Stores and reads schedule rows. Every read goes through kScheduleFields and schedule_from_row,
 * so listing, the live check and the read-back after an insert all build a Schedule the same way.
 */
#include "db/repo/schedules.h"

#include <fmt/format.h>

namespace quorvel::db {

namespace {

// These namespace-scope strings are built once, at static initialization.
const std::string kScheduleColumns = column_list(kScheduleFields);
const std::string kSelectSchedules = fmt::format("SELECT {} FROM schedules", kScheduleColumns);
const std::string kSelectScheduleById =
    fmt::format("SELECT {} FROM schedules WHERE id = ?1", kScheduleColumns);

}  // namespace

Result<std::vector<Schedule>> list_schedules(Connection& conn) {
    return conn.query_list(kSelectSchedules, schedule_from_row);
}

// Loads every schedule and filters with is_schedule_live in C++, which keeps the table order.
Result<std::vector<int64_t>> live_schedule_ids(Connection& conn, const LocalDateTime& at) {
    QV_TRY(std::vector<Schedule> schedules, list_schedules(conn));
    std::vector<int64_t> ids;
    for (const Schedule& s : schedules) {
        if (is_schedule_live(s, at)) ids.push_back(s.id);
    }
    return ids;
}

Result<Schedule> create_schedule(Connection& conn, const ScheduleFields& f) {
    QV_CHECK(conn.execute(
        "INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes, "
        "app_ids_json, start_date, end_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        f.name, f.enabled, f.days_of_week, f.start_minutes, f.end_minutes, f.app_ids_json,
        f.start_date, f.end_date));
    // last_insert_rowid is read on the same connection right after the insert, while the caller
    // still holds the lock.
    return conn.query_row(kSelectScheduleById, schedule_from_row, conn.last_insert_rowid());
}

Result<void> update_schedule_enabled(Connection& conn, int64_t id, bool enabled) {
    QV_TRY(int64_t changed,
           conn.execute("UPDATE schedules SET enabled = ?1 WHERE id = ?2", enabled, id));
    // Zero changed rows means no row has this id. SQLite counts a matched row even when enabled
    // already had that value, so that case is not reported as missing.
    if (changed == 0) return AppError::not_found(fmt::format("schedule {}", id));
    return {};
}

Result<void> delete_schedule(Connection& conn, int64_t id) {
    QV_CHECK(conn.execute("DELETE FROM schedules WHERE id = ?1", id));
    return {};
}

}  // namespace quorvel::db
