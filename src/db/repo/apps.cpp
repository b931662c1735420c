/*
 * Runs the SQL behind app lookups, listing, inserts and per-app settings on the apps table. Every
 * read selects app_columns() and maps rows with app_from_row, so the column list and the record
 * stay in step. Statements are formatted once into function-local statics. Both inserts read their
 * row back by the connection's last insert rowid, so the returned App holds the stored defaults.
 */
#include "db/repo/apps.h"

#include <fmt/format.h>

#include "common/text.h"

namespace quorvel::db {

namespace {

const std::string& select_by_id_sql() {
    static const std::string sql = fmt::format("SELECT {} FROM apps WHERE id = ?1", app_columns());
    return sql;
}

}  // namespace

Result<std::optional<App>> get_app_by_id(Connection& conn, int64_t id) {
    // This is the statement the two inserts also use to read back the row they created.
    return conn.query_optional(select_by_id_sql(), app_from_row, id);
}

Result<std::optional<App>> get_app_by_bundle_id(Connection& conn, std::string_view bundle_id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM apps WHERE bundle_id = ?1", app_columns());
    return conn.query_optional(sql, app_from_row, bundle_id);
}

Result<std::optional<App>> get_app_by_exe_basename(Connection& conn, std::string_view basename) {
    // An empty key answers none without running the query.
    if (basename.empty()) return std::optional<App>();
    // The key must be the whole file name: the bundle_id is the key, or the key
    // follows a separator, each with or without an icon index behind a comma.
    // A bare ending would let code.exe claim a tracked vscode.exe.
    static const std::string sql = fmt::format(
        "SELECT {} FROM apps WHERE LOWER(bundle_id) LIKE ?1 ESCAPE '\\' "
        "OR LOWER(bundle_id) LIKE ?2 ESCAPE '\\' OR LOWER(bundle_id) LIKE ?3 ESCAPE '\\' "
        "OR LOWER(bundle_id) LIKE ?4 ESCAPE '\\' OR LOWER(bundle_id) LIKE ?5 ESCAPE '\\' "
        "OR LOWER(bundle_id) LIKE ?6 ESCAPE '\\' ORDER BY id ASC LIMIT 1",
        app_columns());
    // For code.exe the six patterns are code.exe, %/code.exe and %\code.exe, each also followed by
    // ,% for an icon index. A stored C:\Apps\Code.exe,0 lowers to a match of the last one. A
    // stored vscode.exe matches none, because no separator comes before code.exe.
    std::string escaped = escape_like(basename);
    // In a pattern "\\" stands for one literal backslash.
    return conn.query_optional(sql, app_from_row, escaped, "%/" + escaped, "%\\\\" + escaped,
                               escaped + ",%", "%/" + escaped + ",%", "%\\\\" + escaped + ",%");
}

Result<std::optional<App>> get_app_by_display_name(Connection& conn, std::string_view stem) {
    if (stem.empty()) return std::optional<App>();
    // ASCII case is ignored on both sides; ORDER BY id with LIMIT 1 picks the oldest row when
    // several display names match.
    static const std::string sql = fmt::format(
        "SELECT {} FROM apps WHERE LOWER(display_name) = ?1 COLLATE NOCASE ORDER BY id ASC "
        "LIMIT 1",
        app_columns());
    return conn.query_optional(sql, app_from_row, stem);
}

Result<std::vector<App>> list_apps(Connection& conn) {
    static const std::string sql =
        fmt::format("SELECT {} FROM apps ORDER BY display_name COLLATE NOCASE", app_columns());
    return conn.query_list(sql, app_from_row);
}

Result<App> add_manual_app(Connection& conn, std::string_view bundle_id,
                           std::string_view display_name) {
    QV_CHECK(
        conn.execute("INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes) "
                     "VALUES (?1, ?2, 'other', NULL)",
                     bundle_id, display_name));
    // last_insert_rowid is kept per connection, so the read-back finds the row this insert made;
    // if that row is absent, an internal error is returned.
    QV_TRY(auto app, get_app_by_id(conn, conn.last_insert_rowid()));
    if (!app) return AppError::internal("add_manual_app: row vanished");
    return std::move(*app);
}

Result<App> upsert_app(Connection& conn, std::string_view bundle_id, std::string_view display_name,
                       std::string_view category, std::optional<int64_t> daily_limit_minutes) {
    // The lookup is byte-exact, so bundle ids that differ in case make separate rows. When a row
    // exists, the passed name, category and limit are not written.
    QV_TRY(auto existing, get_app_by_bundle_id(conn, bundle_id));
    if (existing) return std::move(*existing);
    QV_CHECK(
        conn.execute("INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes) "
                     "VALUES (?1, ?2, ?3, ?4)",
                     bundle_id, display_name, category, daily_limit_minutes));
    QV_TRY(auto app, get_app_by_id(conn, conn.last_insert_rowid()));
    if (!app) return AppError::internal("upsert: row vanished");
    return std::move(*app);
}

Result<void> set_app_block_mode(Connection& conn, int64_t id, std::string_view mode) {
    QV_CHECK(conn.execute("UPDATE apps SET block_mode = ?1 WHERE id = ?2", mode, id));
    return {};
}

Result<void> set_app_block_schedule(Connection& conn, int64_t id,
                                    std::optional<int64_t> daily_limit_minutes,
                                    int64_t days_of_week, int64_t warning_minutes) {
    // All three columns are written in one statement, so a call always sets the limit, the days
    // and the warning together.
    QV_CHECK(
        conn.execute("UPDATE apps SET daily_limit_minutes = ?1, block_days_of_week = ?2, "
                     "block_warning_minutes = ?3 WHERE id = ?4",
                     daily_limit_minutes, days_of_week, warning_minutes, id));
    return {};
}

Result<void> update_app_category(Connection& conn, int64_t id, std::string_view category) {
    QV_CHECK(conn.execute("UPDATE apps SET category = ?1 WHERE id = ?2", category, id));
    return {};
}

}  // namespace quorvel::db
