// Usage figures: per-app day rows, report rows and the usage tick, with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/records/field_table.h"
#include "db/sqlite.h"

namespace quorvel::db {

// One row of foreground_usage as read back: bundle_id, display_name, date, seconds.
struct ForegroundUsage {
    std::string bundle_id;
    std::string display_name;
    std::string date;
    int64_t seconds = 0;
    bool operator==(const ForegroundUsage&) const = default;
};

// Text that is not UTF-8 is repaired (U+FFFD), any other unreadable value fails.
inline constexpr auto kForegroundUsageFields = std::tuple{
    field("bundle_id", &ForegroundUsage::bundle_id, ColumnRead::Repaired),
    field("display_name", &ForegroundUsage::display_name, ColumnRead::Repaired),
    field("date", &ForegroundUsage::date, ColumnRead::Repaired),
    field("seconds", &ForegroundUsage::seconds),
};

// Maps a row of the table's columns, in its order.
Result<ForegroundUsage> foreground_usage_from_row(const Row& row);

// One row of usage_records.
struct UsageRecord {
    int64_t app_id = 0;
    std::string date;  // "%Y-%m-%d"
    int64_t seconds = 0;
    bool operator==(const UsageRecord&) const = default;
};

inline constexpr auto kUsageRecordFields = std::tuple{
    field("app_id", &UsageRecord::app_id),
    field("date", &UsageRecord::date, ColumnRead::Repaired),
    field("seconds", &UsageRecord::seconds),
};

// One program's time, keyed by its bundle_id.
struct AppTime {
    std::string bundle_id;
    std::string display_name;
    int64_t seconds = 0;
    bool is_tracked = false;
    bool operator==(const AppTime&) const = default;
};

// Read from foreground_usage (or its sums); whether it is tracked is decided after.
inline constexpr auto kAppTimeFields = std::tuple{
    field("bundle_id", &AppTime::bundle_id, ColumnRead::Repaired),
    field("display_name", &AppTime::display_name, ColumnRead::Repaired),
    field("seconds", &AppTime::seconds),
    json_field("is_tracked", &AppTime::is_tracked),
};

// One day's foreground seconds over every program.
struct DailySeconds {
    std::string date;
    int64_t seconds = 0;
    bool operator==(const DailySeconds&) const = default;
};

// Read from the per-day sums, whose SQL names the sum itself.
inline constexpr auto kDailySecondsFields = std::tuple{
    field("date", &DailySeconds::date, ColumnRead::Repaired),
    field("seconds", &DailySeconds::seconds),
};

// One day's website time beside its program time.
struct DailyTimeBreakdown {
    std::string date;
    int64_t site_seconds = 0;
    int64_t app_seconds = 0;
    bool operator==(const DailyTimeBreakdown&) const = default;
};

inline constexpr auto kDailyTimeBreakdownFields = std::tuple{
    json_field("date", &DailyTimeBreakdown::date),
    json_field("site_seconds", &DailyTimeBreakdown::site_seconds),
    json_field("app_seconds", &DailyTimeBreakdown::app_seconds),
};

// The payload of the usage-tick event.
struct UsageTick {
    std::string date;
    int64_t total_today_seconds = 0;
    std::optional<std::string> current_app_exe;
    std::optional<std::string> current_app_name;
    int64_t current_app_seconds_today = 0;
    int64_t generated_at = 0;  // Unix seconds
    bool operator==(const UsageTick&) const = default;
};

inline constexpr auto kUsageTickFields = std::tuple{
    json_field("date", &UsageTick::date),
    json_field("total_today_seconds", &UsageTick::total_today_seconds),
    json_field("current_app_exe", &UsageTick::current_app_exe),
    json_field("current_app_name", &UsageTick::current_app_name),
    json_field("current_app_seconds_today", &UsageTick::current_app_seconds_today),
    json_field("generated_at", &UsageTick::generated_at),
};

Result<UsageRecord> usage_record_from_row(const Row& row);
Result<AppTime> app_time_from_row(const Row& row);
Result<DailySeconds> daily_seconds_from_row(const Row& row);

Json to_json(const UsageRecord& record);
Json to_json(const AppTime& app_time);
Json to_json(const DailySeconds& day);
Json to_json(const DailyTimeBreakdown& day);
Json to_json(const UsageTick& tick);

}  // namespace quorvel::db
