// Usage reports over the measured days, and the filter that drops the system's
// own processes from the top programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/usage.h"
#include "db/sqlite.h"

namespace quorvel::db {

// True for shell and system processes: a path under WindowsApps or a WebView2
// folder, or a file stem or name from the fixed list of system programs.
bool is_system_process(std::string_view path, std::string_view name);

// Repository operations; the caller holds the lock. A stored row that cannot
// be read is left out of a report rather than failing it, and stored text that
// is not UTF-8 is read with U+FFFD in place of each invalid sequence.
Result<std::vector<UsageRecord>> list_usage_records_for_date(Connection& conn,
                                                             std::string_view date);
Result<int64_t> total_foreground_seconds(Connection& conn, std::string_view date);
// The day's programs with at least a minute, most seconds first (ties by name),
// system processes dropped, cut to `limit` (a negative limit cuts nothing).
Result<std::vector<AppTime>> top_apps_for_date(Connection& conn, std::string_view date,
                                               int64_t limit);
// Per (program, name) totals over the days, largest first, at most `limit`.
Result<std::vector<AppTime>> sum_app_time_range(Connection& conn, std::string_view first_date,
                                                std::string_view last_date, int64_t limit);
// One entry per day with rows, oldest first.
Result<std::vector<DailySeconds>> daily_foreground_seconds(Connection& conn,
                                                           std::string_view first_date,
                                                           std::string_view last_date);
// One entry per day with site or program time, oldest first.
Result<std::vector<DailyTimeBreakdown>> daily_time_breakdown(Connection& conn,
                                                             std::string_view first_date,
                                                             std::string_view last_date);

}  // namespace quorvel::db
