// Focus profiles (saved presets) and focus sessions (timed stretches of focus or break).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "common/time.h"
#include "db/records/field_table.h"
#include "db/sqlite.h"

namespace quorvel::db {

struct FocusProfile {
    int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    std::string mode;  // "classic", "deep" or "custom" (the table's CHECK)
    int64_t duration_minutes = 0;
    int64_t break_minutes = 0;
    int64_t cycles = 0;
    std::string blocked_app_ids_json;  // JSON text, never parsed here
    std::string blocked_sites_json;    // JSON text, never parsed here
    bool apply_blocks = true;
    UtcTime created_at;
    std::optional<UtcTime> last_used_at;
    // Its sessions can't be stopped, paused or cut short before their end.
    bool locked = false;
    bool operator==(const FocusProfile&) const = default;
};

struct FocusSession {
    int64_t id = 0;
    UtcTime started_at;
    std::optional<UtcTime> ended_at;  // none while it runs
    int64_t duration_seconds = 0;
    std::string session_type;
    bool completed = false;
    std::optional<int64_t> profile_id;
    std::optional<std::string> mode;
    bool operator==(const FocusSession&) const = default;
};

// A created_at that does not parse reads as the time of reading; a bad
// last_used_at fails the row. Instants go out as RFC 3339 UTC text ending in "Z".
inline constexpr auto kFocusProfileFields = std::tuple{
    field("id", &FocusProfile::id),
    field("name", &FocusProfile::name),
    field("description", &FocusProfile::description),
    field("mode", &FocusProfile::mode),
    field("duration_minutes", &FocusProfile::duration_minutes),
    field("break_minutes", &FocusProfile::break_minutes),
    field("cycles", &FocusProfile::cycles),
    field("blocked_app_ids_json", &FocusProfile::blocked_app_ids_json),
    field("blocked_sites_json", &FocusProfile::blocked_sites_json),
    field("apply_blocks", &FocusProfile::apply_blocks),
    field("created_at", &FocusProfile::created_at, ColumnRead::InstantOrNow),
    field("last_used_at", &FocusProfile::last_used_at),
    field("locked", &FocusProfile::locked),
};

// Either instant that does not parse fails the row.
inline constexpr auto kFocusSessionFields = std::tuple{
    field("id", &FocusSession::id),
    field("started_at", &FocusSession::started_at),
    field("ended_at", &FocusSession::ended_at),
    field("duration_seconds", &FocusSession::duration_seconds),
    field("session_type", &FocusSession::session_type),
    field("completed", &FocusSession::completed),
    field("profile_id", &FocusSession::profile_id),
    field("mode", &FocusSession::mode),
};

// Each maps a row of its table's columns, in table order.
Result<FocusProfile> focus_profile_from_row(const Row& row);
Result<FocusSession> focus_session_from_row(const Row& row);

// Absent values go out as null.
Json to_json(const FocusProfile& profile);
Json to_json(const FocusSession& session);

}  // namespace quorvel::db
