// Focus sessions: the rows the web interface writes as sessions start and end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "db/records/focus.h"
#include "db/sqlite.h"

namespace quorvel::db {

// The values of a new session.
struct FocusSessionFields {
    UtcTime started_at{};
    std::optional<UtcTime> ended_at = std::nullopt;
    int64_t duration_seconds = 0;
    std::string session_type{};
    bool completed = false;
    std::optional<int64_t> profile_id = std::nullopt;
    std::optional<std::string> mode = std::nullopt;
};

// The caller holds the lock for each of these.

// Newest start first. Also the body of the list command.
Result<std::vector<FocusSession>> list_focus_sessions(Connection& conn);
// Stores the instants in the "+00:00" form and reads the new row back.
Result<FocusSession> create_focus_session(Connection& conn, const FocusSessionFields& fields);
// Overwrites the end, the length and `completed`; NotFound when no row has the id.
Result<FocusSession> finish_focus_session(Connection& conn, int64_t id, UtcTime ended_at,
                                          int64_t duration_seconds, bool completed);

}  // namespace quorvel::db
