// Usage figures: per-app day rows, report rows and the usage tick, with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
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

// Maps the four columns in that order; text that is not UTF-8 is repaired
// (U+FFFD), any other unreadable value fails.
Result<ForegroundUsage> foreground_usage_from_row(const Row& row);

// One row of usage_records.
struct UsageRecord {
    int64_t app_id = 0;
    std::string date;  // "%Y-%m-%d"
    int64_t seconds = 0;
    bool operator==(const UsageRecord&) const = default;
};

// One program's time, keyed by its bundle_id.
struct AppTime {
    std::string bundle_id;
    std::string display_name;
    int64_t seconds = 0;
    bool is_tracked = false;
    bool operator==(const AppTime&) const = default;
};

// One day's foreground seconds over every program.
struct DailySeconds {
    std::string date;
    int64_t seconds = 0;
    bool operator==(const DailySeconds&) const = default;
};

// One day's website time beside its program time.
struct DailyTimeBreakdown {
    std::string date;
    int64_t site_seconds = 0;
    int64_t app_seconds = 0;
    bool operator==(const DailyTimeBreakdown&) const = default;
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

Json to_json(const UsageRecord& record);
Json to_json(const AppTime& app_time);
Json to_json(const DailySeconds& day);
Json to_json(const DailyTimeBreakdown& day);
Json to_json(const UsageTick& tick);

}  // namespace quorvel::db
