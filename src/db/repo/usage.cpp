/*
 * Keeps usage counts in SQLite: foreground seconds per program and day in foreground_usage,
 * seconds per tracked app and day in usage_records, and one row per opened day in app_visits.
 * Adding seconds reads the day row and then updates or inserts it inside one transaction, so the
 * read and the write see the same row; raise_usage_seconds does the same in a single upsert
 * statement. The listing functions map rows through the shared readable-row helpers, and
 * build_usage_tick combines the day total with the current program's figure.
 */
#include "db/repo/usage.h"

#include <utility>

#include <fmt/format.h>

#include "common/clock.h"
#include "db/repo/readable_rows.h"

namespace quorvel::db {

// first_visit_at comes from unix_now at insert time; a repeat for the same date is ignored, so the
// stamp stays that of the first call.
Result<void> insert_visit(Connection& conn, std::string_view date) {
    QV_CHECK(conn.execute("INSERT OR IGNORE INTO app_visits (date, first_visit_at) VALUES (?1, ?2)",
                          date, unix_now()));
    return {};
}

Result<void> add_foreground_seconds(Connection& conn, std::string_view bundle_id,
                                    std::string_view display_name, std::string_view date,
                                    int64_t seconds) {
    // Zero and negative counts return before any transaction is opened.
    if (seconds < 1) return {};
    // Left uncommitted on any failure, the transaction rolls back.
    QV_TRY(Transaction tx, Transaction::begin(conn));
    QV_TRY(auto stored,
           conn.query_optional(
               "SELECT seconds, display_name FROM foreground_usage WHERE bundle_id = ?1 AND "
               "date = ?2",
               [](const Row& row) -> Result<std::pair<int64_t, std::string>> {
                   QV_TRY(int64_t s, row.get<int64_t>(0));
                   // A name stored by an older version may not be UTF-8; this
                   // write then repairs it rather than failing for good.
                   QV_TRY(std::string name, text_repaired(row, 1));
                   return std::make_pair(s, std::move(name));
               },
               bundle_id, date));
    // Name choice: stored "Edit" (4 bytes) with "Text Edit" (9) passed keeps the passed name; with
    // equal lengths the stored name stays.
    if (stored) {
        std::string_view name =
            display_name.size() > stored->second.size() ? display_name : stored->second;
        // The new total comes from the value read in this transaction; 120 stored plus 30 passed
        // writes 150.
        QV_CHECK(conn.execute(
            "UPDATE foreground_usage SET seconds = ?1, display_name = ?2 WHERE bundle_id = ?3 "
            "AND date = ?4",
            stored->first + seconds, name, bundle_id, date));
    } else {
        QV_CHECK(
            conn.execute("INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) "
                         "VALUES (?1, ?2, ?3, ?4)",
                         bundle_id, display_name, date, seconds));
    }
    return tx.commit();
}

// Unlike add_foreground_seconds, any count is written here, zero and negative included.
Result<void> add_usage_seconds(Connection& conn, int64_t app_id, std::string_view date,
                               int64_t seconds) {
    QV_TRY(Transaction tx, Transaction::begin(conn));
    QV_TRY(auto stored,
           conn.query_optional("SELECT seconds FROM usage_records WHERE app_id = ?1 AND date = ?2",
                               column<int64_t>(0), app_id, date));
    if (stored) {
        QV_CHECK(
            conn.execute("UPDATE usage_records SET seconds = ?1 WHERE app_id = ?2 AND date = ?3",
                         *stored + seconds, app_id, date));
    } else {
        QV_CHECK(
            conn.execute("INSERT INTO usage_records (app_id, date, seconds) VALUES (?1, ?2, ?3)",
                         app_id, date, seconds));
    }
    return tx.commit();
}

Result<bool> raise_usage_seconds(Connection& conn, int64_t app_id, std::string_view date,
                                 int64_t seconds) {
    // The update's condition leaves an equal or larger value untouched, and
    // then SQLite counts no change.
    QV_TRY(int64_t changed,
           conn.execute("INSERT INTO usage_records (app_id, date, seconds) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (app_id, date) DO UPDATE SET seconds = excluded.seconds "
                        "WHERE excluded.seconds > usage_records.seconds",
                        app_id, date, seconds));
    // Example: with 300 stored, passing 200 changes nothing and answers false; passing 400 writes
    // 400 and answers true, as does creating a first row.
    return changed > 0;
}

Result<std::vector<ForegroundUsage>> list_foreground_usage(Connection& conn) {
    // The statement text is built once, on the first call, and reused; C++ initializes such a
    // local static only once, even with concurrent first calls.
    static const std::string sql = fmt::format("SELECT {} FROM foreground_usage ORDER BY date",
                                               column_list(kForegroundUsageFields));
    return query_readable(conn, sql, foreground_usage_from_row);
}

Result<std::vector<ForegroundUsage>> list_foreground_usage_for_date(Connection& conn,
                                                                    std::string_view date) {
    static const std::string sql = fmt::format("SELECT {} FROM foreground_usage WHERE date = ?1",
                                               column_list(kForegroundUsageFields));
    return query_readable(conn, sql, foreground_usage_from_row, date);
}

Result<int64_t> tracked_seconds_for_date(Connection& conn, int64_t app_id, std::string_view date) {
    // SUM over no rows is NULL, which COALESCE turns into 0; as an aggregate the query always
    // yields one row, so query_row never reports no rows here.
    return conn.query_row(
        "SELECT COALESCE(SUM(seconds), 0) FROM usage_records WHERE app_id = ?1 AND date = ?2",
        column<int64_t>(0), app_id, date);
}

Result<UsageTick> build_usage_tick(Connection& conn, std::string_view date,
                                   const std::optional<std::string>& current_key,
                                   const std::optional<std::string>& current_name) {
    UsageTick tick;
    tick.date = std::string(date);
    QV_TRY(tick.total_today_seconds,
           conn.query_row("SELECT COALESCE(SUM(seconds), 0) FROM foreground_usage WHERE date = ?1",
                          column<int64_t>(0), date));
    // An absent or empty key skips the lookup, leaving current_app_seconds_today as UsageTick
    // initializes it.
    if (current_key && !current_key->empty()) {
        // query_optional answers none when the program has no row that day, and value_or turns
        // that into 0.
        QV_TRY(auto current,
               conn.query_optional("SELECT COALESCE(seconds, 0) FROM foreground_usage WHERE "
                                   "bundle_id = ?1 AND date = ?2",
                                   column<int64_t>(0), *current_key, date));
        tick.current_app_seconds_today = current.value_or(0);
    }
    tick.current_app_exe = current_key;
    tick.current_app_name = current_name;
    tick.generated_at = unix_now();
    return tick;
}

}  // namespace quorvel::db
