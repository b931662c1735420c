// The bodies of the report commands that work out their days first: today, the
// last n days, or two dates checked before use. Each then takes the lock for its
// one repository read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/database.h"
#include "db/records/sites.h"
#include "db/records/usage.h"

namespace quorvel::app {

// Programs.
// The day's programs with at least a minute, most seconds first (ties by name),
// system processes dropped, each under the name it was tracked with, cut to
// `limit` (a negative limit cuts nothing). The caller holds the lock.
Result<std::vector<db::AppTime>> top_apps_for_date(db::Connection& conn, std::string_view date,
                                                   int64_t limit);
Result<std::vector<db::AppTime>> get_top_apps_today(const db::DbHandle& db, int64_t limit);
// The 50 programs with the most time; the window as db::n_days_window has it.
Result<std::vector<db::AppTime>> read_apps_by_time_last_n_days(const db::DbHandle& db,
                                                               int64_t n_days);
// Both dates must be "%Y-%m-%d" days; they are then used exactly as received.
Result<std::vector<db::DailySeconds>> get_daily_foreground_seconds(const db::DbHandle& db,
                                                                   const std::string& start_date,
                                                                   const std::string& end_date);
Result<std::vector<db::DailyTimeBreakdown>> read_daily_time_breakdown_last_n_days(
    const db::DbHandle& db, int64_t n_days);

// Websites.
Result<std::vector<db::SiteTime>> get_today_sites_by_time(const db::DbHandle& db, int64_t limit);
Result<int64_t> total_site_seconds_today(const db::DbHandle& db);
// The 50 sites with the most time, each dated today.
Result<std::vector<db::SiteTime>> read_sites_by_time_last_n_days(const db::DbHandle& db,
                                                                 int64_t n_days);

}  // namespace quorvel::app
