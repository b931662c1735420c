// An app's daily limit saved whole: the program tracked if it is not yet, then
// its minutes, days, warning and block mode. The caller holds the lock and runs
// this inside one transaction, so a refusal anywhere leaves nothing half-saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "db/records/apps.h"
#include "db/sqlite.h"

namespace quorvel::app {

// Whose limit: a tracked app by id, or a program to track (as add_manual_app
// does) with the category it should get, if not "other".
struct LimitOwner {
    std::optional<int64_t> id;
    std::optional<std::string> bundle_id;
    std::optional<std::string> display_name;
    std::optional<std::string> category;
};

// No minutes removes the limit: the mode becomes "none". Absent days and
// warning keep the stored ones; an absent mode is "soft" for a set limit.
struct LimitValues {
    std::optional<int64_t> minutes;
    std::optional<int64_t> days_of_week;
    std::optional<int64_t> warning_minutes;
    std::optional<std::string> block_mode;
};

// Refusals: exactly one of id and bundle_id; an unknown id; and the texts of
// add_manual_app, update_app_block_schedule and update_app_block_mode.
Result<db::App> save_app_limit(db::Connection& conn, const LimitOwner& owner,
                               const LimitValues& values);

}  // namespace quorvel::app
