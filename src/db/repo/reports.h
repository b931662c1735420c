// Usage reports over the measured days.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/usage.h"
#include "db/sqlite.h"

namespace quorvel::db {

// A tracked app's program and the name it was tracked with.
struct TrackedAppName {
    std::string bundle_id;
    std::string display_name;
};

// Repository operations; the caller holds the lock. A stored row that cannot
// be read is left out of a report rather than failing it, and stored text that
// is not UTF-8 is read with U+FFFD in place of each invalid sequence.
Result<std::vector<UsageRecord>> list_usage_records_for_date(Connection& conn,
                                                             std::string_view date);
Result<int64_t> total_foreground_seconds(Connection& conn, std::string_view date);
// The day's programs with at least a minute, most seconds first (ties by name),
// at most `count` of them (a negative count, all).
Result<std::vector<AppTime>> list_app_times_for_date(Connection& conn, std::string_view date,
                                                     int64_t count);
// Every tracked app, oldest first. A row whose program cannot be read is left
// out, a name that cannot be read is empty, and a failure while stepping keeps
// what was gathered: the names must not sink a report.
std::vector<TrackedAppName> list_tracked_app_names(Connection& conn);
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
