// A named weekly time window over a set of tracked apps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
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

// Maps a row of id, name, enabled, days_of_week, start_minutes, end_minutes,
// app_ids_json, start_date, end_date (positions 0 to 8).
Result<Schedule> schedule_from_row(const Row& row);

// The nine keys in field order; app_ids_json goes out as the stored string.
Json to_json(const Schedule& schedule);

}  // namespace quorvel::db
