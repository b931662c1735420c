// A named weekly time window over a set of tracked apps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "common/time.h"
#include "db/records/field_table.h"
#include "db/sqlite.h"

namespace quorvel::db {

struct Schedule {
    int64_t id = 0;
    std::string name;
    bool enabled = true;
    int64_t days_of_week = 0;   // bit 0 = Monday .. bit 6 = Sunday
    int64_t start_minutes = 0;  // after local midnight
    int64_t end_minutes = 0;    // before the start: the window runs past midnight
    std::string app_ids_json;   // kept as the caller's text, never parsed here
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
    bool operator==(const Schedule&) const = default;
};

// app_ids_json goes out as the stored string.
inline constexpr auto kScheduleFields = std::tuple{
    field("id", &Schedule::id),
    field("name", &Schedule::name),
    field("enabled", &Schedule::enabled),
    field("days_of_week", &Schedule::days_of_week),
    field("start_minutes", &Schedule::start_minutes),
    field("end_minutes", &Schedule::end_minutes),
    field("app_ids_json", &Schedule::app_ids_json),
    field("start_date", &Schedule::start_date),
    field("end_date", &Schedule::end_date),
};

// Maps a row of the table's columns, in table order.
Result<Schedule> schedule_from_row(const Row& row);

Json to_json(const Schedule& schedule);

// The local day on which the window running at `at` began, or none when the
// schedule is not live then. Live means enabled, today's bit in the mask, today
// inside the date range ("YYYY-MM-DD", both ends inclusive; an unreadable bound
// bounds nothing) and the minute inside the hours; a window past midnight is
// tested against today's bit only, so 22:00-06:00 on Monday runs on Monday at
// 05:00, and that early part belongs to the window begun the day before. A
// window whose start equals its end never runs.
std::optional<CivilDate> live_window_day(const Schedule& schedule, const LocalDateTime& at);

// The one test of "live" that the page, the rule engine and the monitor share.
bool is_schedule_live(const Schedule& schedule, const LocalDateTime& at);

// The app ids of app_ids_json: integers only; text that is not a JSON array gives none.
std::vector<int64_t> schedule_app_ids(const Schedule& schedule);

}  // namespace quorvel::db
