// Schedules: storing, listing and switching rows of `schedules`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/schedules.h"
#include "db/sqlite.h"

namespace quorvel::db {

// Every row in table order (ascending id). The caller holds the lock; this is
// also the body of the list command.
Result<std::vector<Schedule>> list_schedules(Connection& conn);

// The ids of the schedules live at `at`, in table order. The caller holds the lock.
Result<std::vector<int64_t>> live_schedule_ids(Connection& conn, const LocalDateTime& at);

// The values a caller gives for a new schedule; no app ids are stored as "[]".
struct ScheduleFields {
    std::string name{};
    bool enabled = true;
    int64_t days_of_week = 0;
    int64_t start_minutes = 0;
    int64_t end_minutes = 0;
    std::string app_ids_json = "[]";
    std::optional<std::string> start_date = std::nullopt;
    std::optional<std::string> end_date = std::nullopt;
};

// Inserts the values unchanged and reads the new row back. The caller holds the lock.
Result<Schedule> create_schedule(Connection& conn, const ScheduleFields& fields);

// NotFound "schedule {id}" when no row has the id. The caller holds the lock.
Result<void> update_schedule_enabled(Connection& conn, int64_t id, bool enabled);

// Deletes the schedule with this id; no match succeeds. The caller holds the lock.
Result<void> delete_schedule(Connection& conn, int64_t id);

}  // namespace quorvel::db
