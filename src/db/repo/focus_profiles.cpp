/*
 * Stores focus profiles and reads them back through focus_profile_from_row, with SELECT column
 * lists built once from kFocusProfileFields. Create and save write every caller-given field and
 * then re-read the row, so the result is what the table holds. Touch only stamps last_used_at,
 * which drives the list order.
 */
#include "db/repo/focus_profiles.h"

#include <fmt/format.h>

#include "common/clock.h"

namespace quorvel::db {

namespace {

const std::string kProfileColumns = column_list(kFocusProfileFields);
// (last_used_at IS NULL) is 0 for used profiles and 1 for never-used ones, so used profiles come
// first. Ties fall to created_at, newest first.
const std::string kListProfiles = fmt::format(
    "SELECT {} FROM focus_profiles ORDER BY (last_used_at IS NULL), last_used_at DESC, created_at "
    "DESC",
    kProfileColumns);
const std::string kGetProfile =
    fmt::format("SELECT {} FROM focus_profiles WHERE id = ?1", kProfileColumns);

}  // namespace

Result<std::vector<FocusProfile>> list_focus_profiles(Connection& conn) {
    return conn.query_list(kListProfiles, focus_profile_from_row);
}

Result<FocusProfile> get_focus_profile(Connection& conn, int64_t id) {
    return conn.query_row(kGetProfile, focus_profile_from_row, id);
}

Result<FocusProfile> create_focus_profile(Connection& conn, const FocusProfileFields& f) {
    std::string created_at = now_rfc3339();
    // last_used_at starts NULL, which places the new profile among the never used.
    QV_CHECK(conn.execute(
        "INSERT INTO focus_profiles (name, description, mode, duration_minutes, break_minutes, "
        "cycles, blocked_app_ids_json, blocked_sites_json, apply_blocks, created_at, "
        "last_used_at, locked) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, ?11)",
        f.name, f.description, f.mode, f.duration_minutes, f.break_minutes, f.cycles,
        f.blocked_app_ids_json, f.blocked_sites_json, f.apply_blocks, created_at, f.locked));
    return get_focus_profile(conn, conn.last_insert_rowid());
}

Result<FocusProfile> save_focus_profile(Connection& conn, int64_t id, const FocusProfileFields& f) {
    // Parameters are numbered, so id binds to ?10 and locked to ?11 by argument position, not by
    // where they appear in the SQL text.
    QV_TRY(
        int64_t changed,
        conn.execute("UPDATE focus_profiles SET name = ?1, description = ?2, mode = ?3, "
                     "duration_minutes = ?4, break_minutes = ?5, cycles = ?6, "
                     "blocked_app_ids_json = ?7, blocked_sites_json = ?8, apply_blocks = ?9, "
                     "locked = ?11 WHERE id = ?10",
                     f.name, f.description, f.mode, f.duration_minutes, f.break_minutes, f.cycles,
                     f.blocked_app_ids_json, f.blocked_sites_json, f.apply_blocks, id, f.locked));
    // Zero changed rows means no profile has the id.
    if (changed == 0) {
        return AppError::not_found(fmt::format("no focus_profile with id {} to update", id));
    }
    return get_focus_profile(conn, id);
}

Result<void> touch_focus_profile(Connection& conn, int64_t id) {
    // An unknown id updates no row and still succeeds.
    QV_CHECK(conn.execute("UPDATE focus_profiles SET last_used_at = ?1 WHERE id = ?2",
                          now_rfc3339(), id));
    return {};
}

Result<void> delete_focus_profile(Connection& conn, int64_t id) {
    QV_CHECK(conn.execute("DELETE FROM focus_profiles WHERE id = ?1", id));
    return {};
}

}  // namespace quorvel::db
