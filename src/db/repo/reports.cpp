#include "db/repo/reports.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "db/repo/readable_rows.h"

namespace quorvel::db {

namespace {

// Lets a map keyed by std::string be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

}  // namespace

Result<std::vector<UsageRecord>> list_usage_records_for_date(Connection& conn,
                                                             std::string_view date) {
    static const std::string sql = fmt::format("SELECT {} FROM usage_records WHERE date = ?1",
                                               column_list(kUsageRecordFields));
    return query_readable(conn, sql, usage_record_from_row, date);
}

Result<int64_t> total_foreground_seconds(Connection& conn, std::string_view date) {
    return conn.query_row("SELECT COALESCE(SUM(seconds), 0) FROM foreground_usage WHERE date = ?1",
                          column<int64_t>(0), date);
}

Result<std::vector<AppTime>> list_app_times_for_date(Connection& conn, std::string_view date,
                                                     int64_t count) {
    static const std::string sql = fmt::format(
        "SELECT {} FROM foreground_usage WHERE date = ?1 AND seconds >= 60 "
        "ORDER BY seconds DESC, display_name ASC LIMIT ?2",
        column_list(kAppTimeFields));
    return query_readable(conn, sql, app_time_from_row, date, count);
}

std::vector<TrackedAppName> list_tracked_app_names(Connection& conn) {
    std::vector<TrackedAppName> names;
    auto stmt = conn.prepare("SELECT bundle_id, display_name FROM apps ORDER BY id");
    if (!stmt) return names;
    while (true) {
        auto has_row = stmt->step();
        if (!has_row || !*has_row) break;
        auto bundle_id = text_repaired(stmt->row(), 0);
        if (!bundle_id) continue;
        auto name = text_repaired(stmt->row(), 1);
        names.push_back({std::move(*bundle_id), name ? std::move(*name) : std::string()});
    }
    return names;
}

// Equal in result to grouping by (bundle_id, display_name) and ordering by the
// total in SQL, but SQLite would sort every row of the range through a temporary
// b-tree to group it; summing here while the rows stream out of the date index
// is several times faster on a year of days.
Result<std::vector<AppTime>> sum_app_time_range(Connection& conn, std::string_view first_date,
                                                std::string_view last_date, int64_t limit) {
    static const std::string sql =
        fmt::format("SELECT {} FROM foreground_usage WHERE date >= ?1 AND date <= ?2",
                    column_list(kAppTimeFields));
    QV_TRY(Statement stmt, conn.prepare(sql));
    QV_CHECK(stmt.bind_all(first_date, last_date));
    std::vector<AppTime> totals;
    // bundle_id -> indexes into totals, one per display name seen with it.
    std::unordered_map<std::string, std::vector<size_t>, TextHash, std::equal_to<>> slots;
    auto find_slot = [&](std::string_view bundle_id, std::string_view display_name) -> AppTime* {
        auto group = slots.find(bundle_id);
        if (group == slots.end()) return nullptr;
        for (size_t index : group->second) {
            if (totals[index].display_name == display_name) return &totals[index];
        }
        return nullptr;
    };
    while (true) {
        QV_TRY(bool has_row, stmt.step());
        if (!has_row) break;
        Row row = stmt.row();
        // A row that cannot be read is left out, not the report.
        if (row.type(0) != ColumnType::Text || row.type(1) != ColumnType::Text) continue;
        auto seconds = row.get<int64_t>(2);
        if (!seconds) continue;
        AppTime* found = find_slot(row.raw_text(0), row.raw_text(1));
        if (found == nullptr) {
            // Read (UTF-8 checked, repaired) the first time a pair is seen.
            auto first = app_time_from_row(row);
            if (!first) continue;
            // A repaired pair may be one seen before.
            found = find_slot(first->bundle_id, first->display_name);
            if (found == nullptr) {
                auto group = slots.try_emplace(first->bundle_id).first;
                group->second.push_back(totals.size());
                totals.push_back(std::move(*first));
                continue;
            }
        }
        if (__builtin_add_overflow(found->seconds, *seconds, &found->seconds)) {
            return AppError::db("integer overflow", DbFault::Other);
        }
    }
    std::stable_sort(totals.begin(), totals.end(),
                     [](const AppTime& a, const AppTime& b) { return a.seconds > b.seconds; });
    if (limit >= 0 && totals.size() > static_cast<uint64_t>(limit)) totals.resize(limit);
    return totals;
}

Result<std::vector<DailySeconds>> daily_foreground_seconds(Connection& conn,
                                                           std::string_view first_date,
                                                           std::string_view last_date) {
    return query_readable(
        conn,
        "SELECT date, SUM(seconds) AS total FROM foreground_usage WHERE date >= ?1 AND date <= ?2 "
        "GROUP BY date ORDER BY date ASC",
        daily_seconds_from_row, first_date, last_date);
}

// Equal in result to one GROUP BY over the UNION ALL of both tables, which
// SQLite can only group through a temporary b-tree. Grouped apart, each table's
// sums come out of its date index already in date order and are merged here.
Result<std::vector<DailyTimeBreakdown>> daily_time_breakdown(Connection& conn,
                                                             std::string_view first_date,
                                                             std::string_view last_date) {
    QV_TRY(auto sites, query_readable(conn,
                                      "SELECT date, SUM(seconds) FROM site_time "
                                      "WHERE date >= ?1 AND date <= ?2 "
                                      "GROUP BY date ORDER BY date",
                                      daily_seconds_from_row, first_date, last_date));
    QV_TRY(auto apps, daily_foreground_seconds(conn, first_date, last_date));
    std::vector<DailyTimeBreakdown> out;
    out.reserve(std::max(sites.size(), apps.size()));
    size_t s = 0;
    size_t a = 0;
    while (s < sites.size() || a < apps.size()) {
        // std::string compares bytes as unsigned, as SQLite's BINARY collation does.
        if (a == apps.size() || (s < sites.size() && sites[s].date < apps[a].date)) {
            out.push_back({std::move(sites[s].date), sites[s].seconds, 0});
            ++s;
        } else if (s == sites.size() || apps[a].date < sites[s].date) {
            out.push_back({std::move(apps[a].date), 0, apps[a].seconds});
            ++a;
        } else {
            out.push_back({std::move(sites[s].date), sites[s].seconds, apps[a].seconds});
            ++s;
            ++a;
        }
    }
    return out;
}

}  // namespace quorvel::db
