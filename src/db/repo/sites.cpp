/*
 * Keeps the blocked-website list and per-day site_time totals: adding, listing and deleting
 * blocked domains, accumulating seconds per (date, domain), and reading reports for one day, a
 * range and a summary. The range sum reuses site_time_from_row by returning the range's end date
 * as each row's date.
 */
#include "db/repo/sites.h"

#include <fmt/format.h>

#include "common/clock.h"

namespace quorvel::db {

Result<std::vector<BlockedWebsite>> list_blocked_websites(Connection& conn) {
    static const std::string sql =
        fmt::format("SELECT {} FROM blocked_websites ORDER BY domain COLLATE NOCASE",
                    column_list(kBlockedWebsiteFields));
    return conn.query_list(sql, blocked_website_from_row);
}

Result<void> add_blocked_website(Connection& conn, std::string_view domain) {
    // Adding a domain that is already present succeeds and keeps its first added_at.
    QV_CHECK(
        conn.execute("INSERT INTO blocked_websites (domain, added_at) VALUES (?1, ?2) "
                     "ON CONFLICT(domain) DO NOTHING",
                     domain, now_rfc3339()));
    return {};
}

Result<void> delete_blocked_website(Connection& conn, std::string_view domain) {
    // One statement, so a failure to read or delete reaches the caller instead
    // of passing for success.
    QV_CHECK(conn.execute("DELETE FROM blocked_websites WHERE domain = ?1", domain));
    return {};
}

Result<std::optional<int64_t>> find_blocked_website_id_any_case(Connection& conn,
                                                                std::string_view domain) {
    // Both sides are lower-cased, so a domain stored in any ASCII case is found.
    return conn.query_optional("SELECT id FROM blocked_websites WHERE LOWER(domain) = LOWER(?1)",
                               column<int64_t>(0), domain);
}

Result<std::vector<SiteTime>> list_site_time_for_date(Connection& conn, std::string_view date,
                                                      int64_t limit) {
    // Days under 60 seconds are left out. In SQLite a negative LIMIT means no limit.
    static const std::string sql = fmt::format(
        "SELECT {} FROM site_time WHERE date = ?1 AND seconds >= 60 "
        "ORDER BY seconds DESC, domain ASC LIMIT ?2",
        column_list(kSiteTimeFields));
    return conn.query_list(sql, site_time_from_row, date, limit);
}

Result<std::vector<SiteTime>> sum_site_time_range(Connection& conn, std::string_view start_date,
                                                  std::string_view end_date, int64_t limit) {
    // The 60-second floor applies to each day's row before summing, so 40 s on each of three days
    // is left out even though it totals 120 s. ORDER BY seconds sorts by the summed alias.
    return conn.query_list(
        "SELECT ?2 AS date, domain, SUM(seconds) AS seconds, MAX(last_seen_at) AS last_seen_at "
        "FROM site_time "
        "WHERE date >= ?1 AND date <= ?2 AND seconds >= 60 "
        "GROUP BY domain "
        "ORDER BY seconds DESC "
        "LIMIT ?3",
        site_time_from_row, start_date, end_date, limit);
}

Result<std::vector<SiteSummary>> site_summaries_between(Connection& conn, std::string_view today,
                                                        std::string_view start_date,
                                                        int64_t limit) {
    // ?1 is both the range end and the day counted as today. For example, 50 s today and 30 s the
    // day before give a total of 80, today 50 and days_active 2. Here the 60-second floor applies
    // to the total.
    return conn.query_list(
        "SELECT domain, SUM(seconds) AS total_seconds, "
        "SUM(IIF(date = ?1, seconds, 0)) AS today_seconds, "
        "COUNT(DISTINCT date) AS days_active, MAX(date) AS last_date, "
        "MAX(last_seen_at) AS last_seen_at "
        "FROM site_time "
        "WHERE date >= ?2 AND date <= ?1 "
        "GROUP BY domain "
        "HAVING total_seconds >= 60 "
        "ORDER BY total_seconds DESC, domain ASC "
        "LIMIT ?3",
        site_summary_from_row, today, start_date, limit);
}

Result<int64_t> total_site_seconds_for_date(Connection& conn, std::string_view date) {
    // COALESCE turns the NULL sum of a day with no rows into 0.
    return conn.query_row("SELECT COALESCE(SUM(seconds), 0) FROM site_time WHERE date = ?1",
                          column<int64_t>(0), date);
}

Result<void> add_site_time(Connection& conn, std::string_view date, std::string_view domain,
                           int64_t seconds, std::string_view last_seen_at) {
    // A repeat (date, domain) adds to the stored seconds, so 120 plus 30 gives 150, and
    // last_seen_at takes the new value.
    QV_CHECK(
        conn.execute("INSERT INTO site_time (date, domain, seconds, last_seen_at)\n"
                     "         VALUES (?1, ?2, ?3, ?4)\n"
                     "         ON CONFLICT(date, domain) DO UPDATE SET\n"
                     "         seconds = seconds + excluded.seconds,\n"
                     "         last_seen_at = excluded.last_seen_at",
                     date, domain, seconds, last_seen_at));
    return {};
}

Result<void> delete_blocked_website_by_id(Connection& conn, int64_t id) {
    // No matching id still succeeds, because the row count is not checked.
    QV_CHECK(conn.execute("DELETE FROM blocked_websites WHERE id = ?1", id));
    return {};
}

}  // namespace quorvel::db
