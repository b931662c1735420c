// An app's daily limit: its block mode and schedule, each checked before it is
// stored, and the whole limit saved at once: the program tracked if it is not
// yet, then its minutes, days, warning and block mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/records/apps.h"
#include "db/sqlite.h"

namespace quorvel::app {

// `mode` is "none", "soft" or "hard"; Invalid "invalid block mode: {mode}"
// otherwise. An unknown id changes nothing.
Result<void> update_app_block_mode(db::Connection& conn, int64_t id, std::string_view mode);

// Days of the week as a mask 0..=127 and a warning of 1..=60 minutes; Invalid
// "days_of_week must be 0..=127 (got {})" or "warning_minutes must be 1..=60
// (got {})" otherwise. The limit is stored as passed; an unknown id changes nothing.
Result<void> update_app_block_schedule(db::Connection& conn, int64_t id,
                                       std::optional<int64_t> daily_limit_minutes,
                                       int64_t days_of_week, int64_t warning_minutes);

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
// add_manual_app, update_app_block_schedule and update_app_block_mode. The
// caller holds the lock and runs this inside one transaction, so a refusal
// anywhere leaves nothing half-saved.
Result<db::App> save_app_limit(db::Connection& conn, const LimitOwner& owner,
                               const LimitValues& values);

}  // namespace quorvel::app
