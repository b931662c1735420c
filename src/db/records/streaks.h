// Runs of consecutive local days: days the program was opened, days with completed focus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "db/records/field_table.h"

namespace quorvel::db {

struct VisitStreak {
    int64_t days = 0;          // current run, ending today or yesterday
    int64_t longest_days = 0;  // longest run over all visits
    std::optional<std::string> last_visit_date;
    bool operator==(const VisitStreak&) const = default;
};

struct FocusStreak {
    int64_t days = 0;
    std::optional<std::string> last_session_date;
    bool operator==(const FocusStreak&) const = default;
};

inline constexpr auto kVisitStreakFields = std::tuple{
    json_field("days", &VisitStreak::days),
    json_field("longest_days", &VisitStreak::longest_days),
    json_field("last_visit_date", &VisitStreak::last_visit_date),
};

inline constexpr auto kFocusStreakFields = std::tuple{
    json_field("days", &FocusStreak::days),
    json_field("last_session_date", &FocusStreak::last_session_date),
};

Json to_json(const VisitStreak& streak);
Json to_json(const FocusStreak& streak);

}  // namespace quorvel::db
