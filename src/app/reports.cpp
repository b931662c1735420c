/*
 * Builds the usage reports the page reads: top apps for a day, per-range app and site totals,
 * daily foreground seconds and daily breakdowns. Most functions only work out the date or window
 * and call the repository under the lock. top_apps_for_date also drops system processes and uses
 * TrackedNames to mark tracked programs and show them under their tracked names. Range reports are
 * capped at kRangeReportLimit rows.
 */
#include "app/reports.h"

#include <unordered_map>

#include <fmt/format.h>

#include "app/system_processes.h"
#include "common/clock.h"
#include "common/saturating.h"
#include "common/text.h"
#include "common/time.h"
#include "db/repo/reports.h"
#include "db/repo/sites.h"
#include "db/repo/window.h"
#include "domain/foreground/program_key.h"

namespace quorvel::app {

namespace {

// How many rows the range reports answer.
constexpr int64_t kRangeReportLimit = 50;

// The tracked apps' names, under their bundle id in lower case and under its
// exe_basename: usage rows carry the executable's own name, while the user knows
// the program by the name it was tracked with.
struct TrackedNames {
    std::unordered_map<std::string, std::string> by_path;
    std::unordered_map<std::string, std::string> by_key;

    // Path lookup is case-insensitive through to_lower_unicode; a bundle id whose exe_basename is
    // empty goes only into by_path.
    explicit TrackedNames(std::vector<db::TrackedAppName> apps) {
        for (db::TrackedAppName& app : apps) {
            // The oldest app wins a shared name; a blank name says nothing.
            by_path.try_emplace(to_lower_unicode(app.bundle_id), app.display_name);
            std::string key = domain::exe_basename(app.bundle_id);
            if (!key.empty()) by_key.try_emplace(std::move(key), std::move(app.display_name));
        }
    }

    // The tracked app's name for a program, or null when none is tracked.
    const std::string* find(const std::string& bundle_id) const {
        // Path match first; only when no tracked path matches is the basename tried, so a program
        // whose full path differs from a tracked one but shares its exe_basename still matches.
        if (auto it = by_path.find(to_lower_unicode(bundle_id)); it != by_path.end()) {
            return &it->second;
        }
        std::string key = domain::exe_basename(bundle_id);
        if (key.empty()) return nullptr;
        auto it = by_key.find(key);
        return it == by_key.end() ? nullptr : &it->second;
    }
};

}  // namespace

Result<std::vector<db::AppTime>> top_apps_for_date(db::Connection& conn, std::string_view date,
                                                   int64_t limit) {
    // System processes are dropped after the read, so more rows are read than kept.
    int64_t fetch = saturating_add(saturating_mul(limit, 4), 50);
    QV_TRY(auto rows, db::list_app_times_for_date(conn, date, fetch));
    TrackedNames tracked(db::list_tracked_app_names(conn));
    std::vector<db::AppTime> out;
    out.reserve(rows.size());
    for (db::AppTime& row : rows) {
        if (is_system_process(row.bundle_id, row.display_name)) continue;
        const std::string* name = tracked.find(row.bundle_id);
        row.is_tracked = name != nullptr;
        // A blank tracked name still marks the row tracked but keeps the usage row's own name.
        if (name != nullptr && !trim_unicode(*name).empty()) row.display_name = *name;
        out.push_back(std::move(row));
    }
    // A negative limit keeps every row left after filtering; otherwise the list is cut to `limit`.
    if (limit >= 0 && out.size() > static_cast<uint64_t>(limit)) out.resize(limit);
    return out;
}

Result<std::vector<db::AppTime>> get_top_apps_today(const db::DbHandle& db, int64_t limit) {
    // Today's date is taken before the lock, so the lock is held only for the query.
    std::string today = today_ymd();
    auto guard = db->lock();
    return top_apps_for_date(*guard, today, limit);
}

Result<std::vector<db::AppTime>> read_apps_by_time_last_n_days(const db::DbHandle& db,
                                                               int64_t n_days) {
    // An n_days that n_days_window rejects fails here, before the lock; the window's first and
    // last dates bound the sum.
    QV_TRY(db::DayWindow window, db::n_days_window(n_days));
    auto guard = db->lock();
    return db::sum_app_time_range(*guard, window.first, window.last, kRangeReportLimit);
}

Result<std::vector<db::DailySeconds>> get_daily_foreground_seconds(const db::DbHandle& db,
                                                                   const std::string& start_date,
                                                                   const std::string& end_date) {
    // Each date is checked with parse_ymd before locking; a bad one fails as Invalid naming the
    // field and echoing the text, e.g. "start_date: tomorrow".
    if (!parse_ymd(start_date)) return AppError::invalid(fmt::format("start_date: {}", start_date));
    if (!parse_ymd(end_date)) return AppError::invalid(fmt::format("end_date: {}", end_date));
    auto guard = db->lock();
    return db::daily_foreground_seconds(*guard, start_date, end_date);
}

Result<std::vector<db::DailyTimeBreakdown>> read_daily_time_breakdown_last_n_days(
    const db::DbHandle& db, int64_t n_days) {
    QV_TRY(db::DayWindow window, db::n_days_window(n_days));
    auto guard = db->lock();
    return db::daily_time_breakdown(*guard, window.first, window.last);
}

Result<std::vector<db::SiteTime>> get_today_sites_by_time(const db::DbHandle& db, int64_t limit) {
    std::string today = today_ymd();
    auto guard = db->lock();
    // Unlike top_apps_for_date, the site list is passed straight through with no filtering or
    // renaming.
    return db::list_site_time_for_date(*guard, today, limit);
}

Result<int64_t> total_site_seconds_today(const db::DbHandle& db) {
    std::string today = today_ymd();
    auto guard = db->lock();
    return db::total_site_seconds_for_date(*guard, today);
}

Result<std::vector<db::SiteTime>> read_sites_by_time_last_n_days(const db::DbHandle& db,
                                                                 int64_t n_days) {
    QV_TRY(db::DayWindow window, db::n_days_window(n_days));
    auto guard = db->lock();
    return db::sum_site_time_range(*guard, window.first, window.last, kRangeReportLimit);
}

}  // namespace quorvel::app
