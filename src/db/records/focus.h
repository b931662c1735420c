// Focus profiles (saved presets) and focus sessions (timed stretches of focus or break).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "common/time.h"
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

// Reads the twelve profile columns by name. A created_at that does not parse reads
// as the time of reading; a bad last_used_at fails the row.
Result<FocusProfile> focus_profile_from_row(const Row& row);

// Maps a row of id, started_at, ended_at, duration_seconds, session_type, completed,
// profile_id, mode (positions 0 to 7). Either instant that does not parse fails the row.
Result<FocusSession> focus_session_from_row(const Row& row);

// Instants go out as RFC 3339 UTC text ending in "Z"; absent values as null.
Json to_json(const FocusProfile& profile);
Json to_json(const FocusSession& session);

}  // namespace quorvel::db
