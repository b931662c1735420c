/*
 * Holds the single statements behind the start-up checks of tracked apps, each run on the caller's
 * connection. Both app lists share app_columns() and app_from_row, so they read an App the same
 * way. The bulk delete builds its IN list with sql_placeholders, binding one parameter per id.
 */
#include "db/repo/maintenance.h"

#include <fmt/format.h>

namespace quorvel::db {

std::string sql_placeholders(size_t n) {
    std::string out;
    // For n = 3 this gives "?,?,?". For n = 0 it gives an empty string, which would make an
    // invalid IN (), so callers skip empty input.
    for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
    return out;
}

Result<std::vector<App>> list_limited_apps(Connection& conn) {
    // The text is built once, on the first call, and reused after that.
    static const std::string sql = fmt::format(
        "SELECT {} FROM apps WHERE daily_limit_minutes IS NOT NULL AND daily_limit_minutes > 0",
        app_columns());
    return conn.query_list(sql, app_from_row);
}

Result<std::vector<App>> list_apps_by_id(Connection& conn) {
    static const std::string sql = fmt::format("SELECT {} FROM apps ORDER BY id", app_columns());
    return conn.query_list(sql, app_from_row);
}

Result<bool> has_usage_since(Connection& conn, int64_t app_id, std::string_view first_date) {
    return conn.query_row(
        "SELECT EXISTS( SELECT 1 FROM usage_records WHERE app_id = ?1 AND date >= ?2 )",
        column<bool>(0), app_id, first_date);
}

Result<std::vector<RecentProgram>> list_recent_programs(Connection& conn,
                                                        std::string_view first_date) {
    // Grouping by bundle_id and ordering by MAX(date) ranks each program by the latest day it was
    // seen.
    return conn.query_list(
        "SELECT bundle_id, display_name FROM foreground_usage WHERE date >= ?1 "
        "GROUP BY bundle_id ORDER BY MAX(date) DESC LIMIT 50",
        [](const Row& row) -> Result<RecentProgram> {
            RecentProgram out;
            QV_TRY(out.bundle_id, row.get<std::string>(0));
            QV_TRY(out.display_name, row.get<std::string>(1));
            return out;
        },
        first_date);
}

Result<std::vector<std::string>> list_recent_program_ids(Connection& conn,
                                                         std::string_view first_date) {
    return conn.query_list(
        "SELECT bundle_id FROM foreground_usage WHERE date >= ?1 GROUP BY bundle_id "
        "ORDER BY MAX(date) DESC LIMIT 50",
        column<std::string>(0), first_date);
}

Result<bool> bundle_id_taken_by_other_app(Connection& conn, std::string_view bundle_id,
                                          int64_t app_id) {
    // The id != ?2 test lets an app keep its own bundle_id without counting as a clash with
    // itself.
    return conn.query_row("SELECT EXISTS(SELECT 1 FROM apps WHERE bundle_id = ?1 AND id != ?2)",
                          column<bool>(0), bundle_id, app_id);
}

Result<void> set_app_bundle_id(Connection& conn, int64_t app_id, std::string_view bundle_id) {
    QV_CHECK(conn.execute("UPDATE apps SET bundle_id = ?1 WHERE id = ?2", bundle_id, app_id));
    return {};
}

Result<std::vector<int64_t>> list_apps_named(Connection& conn, int64_t app_id,
                                             std::string_view word, std::string_view own_name) {
    // The last condition drops any app named like own_name. So when own_name is word in any case,
    // such as word "code" with own_name "Code", the list is empty.
    return conn.query_list(
        "SELECT id FROM apps WHERE id != ?1 "
        "AND LOWER(display_name) = ?2 COLLATE NOCASE "
        "AND LOWER(display_name) != LOWER(?3) COLLATE NOCASE ORDER BY id ASC",
        column<int64_t>(0), app_id, word, own_name);
}

Result<std::vector<int64_t>> list_apps_with_name_containing(Connection& conn, int64_t app_id,
                                                            std::string_view word) {
    // For word "vs" the LIKE pattern is "%vs%", with escape_like's output read with a backslash as
    // the escape character.
    return conn.query_list(
        "SELECT id FROM apps WHERE id != ?1 "
        "AND (LOWER(display_name) LIKE ?2 ESCAPE '\\' "
        "OR LOWER(display_name) = ?3) ORDER BY id ASC",
        column<int64_t>(0), app_id, "%" + escape_like(word) + "%", word);
}

Result<int64_t> delete_low_usage_sites(Connection& conn, std::string_view cutoff) {
    // The subquery picks domains whose seconds over all days total under 60 and whose latest day
    // is before cutoff. For example, 20 s and 30 s on two early days total 50, so that domain
    // goes. Blocked domains keep their rows.
    return conn.execute(
        "DELETE FROM site_time WHERE domain NOT IN (SELECT domain FROM blocked_websites) AND "
        "domain IN ( "
        "SELECT domain FROM site_time GROUP BY domain HAVING SUM(seconds) < 60 AND MAX(date) < ?1 "
        ")",
        cutoff);
}

Result<int64_t> delete_apps_by_ids(Connection& conn, const std::vector<int64_t>& ids) {
    // Returning 0 here avoids preparing an empty IN ().
    if (ids.empty()) return int64_t{0};
    QV_TRY(Statement stmt, conn.prepare(fmt::format("DELETE FROM apps WHERE id IN ({})",
                                                    sql_placeholders(ids.size()))));
    for (size_t i = 0; i < ids.size(); ++i) {
        // SQLite numbers its parameters from 1.
        QV_CHECK(stmt.bind(static_cast<int>(i + 1), ids[i]));
    }
    // A DELETE yields no row, so the step result is ignored. changes() is read straight after it,
    // so it counts this delete.
    QV_TRY(bool has_row, stmt.step());
    (void)has_row;
    return conn.changes();
}

}  // namespace quorvel::db
