// Tracked apps: the row, its mapping and its JSON form; the answer of a limit extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "db/records/field_table.h"
#include "db/sqlite.h"

namespace quorvel::db {

// One row of apps, fields in the table's column order.
struct App {
    int64_t id = 0;
    std::string bundle_id;  // lower-case executable path or file name, maybe ",N" (icon index)
    std::string display_name;
    std::string category = "other";
    std::optional<int64_t> daily_limit_minutes;  // none: no limit
    std::string block_mode = "none";             // "none", "soft" or "hard"
    int64_t daily_limit_extra_minutes = 0;       // counts only on daily_limit_extra_date
    std::optional<std::string> daily_limit_extra_date;
    int64_t block_days_of_week = 127;  // bit 0 = Monday .. bit 6 = Sunday
    int64_t block_warning_minutes = 5;
    bool operator==(const App&) const = default;
};

// The first six columns are strict; the four that later versions added fall
// back to their defaults when they hold anything else.
inline constexpr auto kAppFields = std::tuple{
    field("id", &App::id),
    field("bundle_id", &App::bundle_id),
    field("display_name", &App::display_name),
    field("category", &App::category),
    field("daily_limit_minutes", &App::daily_limit_minutes),
    field("block_mode", &App::block_mode),
    field("daily_limit_extra_minutes", &App::daily_limit_extra_minutes, ColumnRead::OrDefault),
    field("daily_limit_extra_date", &App::daily_limit_extra_date, ColumnRead::OrDefault),
    field("block_days_of_week", &App::block_days_of_week, ColumnRead::OrDefault),
    field("block_warning_minutes", &App::block_warning_minutes, ColumnRead::OrDefault),
};

// The one column list every whole-app query selects, in table order.
const std::string& app_columns();

// Maps a row of app_columns().
Result<App> app_from_row(const Row& row);

// All ten keys in column order; absent values as null.
Json to_json(const App& app);

// The answer of a daily-limit extension.
struct DailyLimitExtraResult {
    int64_t new_extra = 0;  // today's stored extension after the grant
    bool capped = false;    // the grant was cut by the daily cap
    bool operator==(const DailyLimitExtraResult&) const = default;
};

inline constexpr auto kDailyLimitExtraResultFields = std::tuple{
    json_field("new_extra", &DailyLimitExtraResult::new_extra),
    json_field("capped", &DailyLimitExtraResult::capped),
};

Json to_json(const DailyLimitExtraResult& result);

}  // namespace quorvel::db
