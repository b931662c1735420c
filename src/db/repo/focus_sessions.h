// Focus sessions: the rows the web interface writes as sessions start and end, and
// the focus flag `quorvel:focus_active` that follows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "db/database.h"
#include "db/records/focus.h"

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

// Command bodies. They read the caller's RFC 3339 texts first and fail with Invalid
// "started_at: {}" / "ended_at: {}" (the parser's description) before storing anything.
// Then they take the lock and write the session and the focus flag in one transaction,
// so a failure leaves neither. An inserted row without an end turns the flag on; one
// that already ended, like every finish, turns it off.
Result<FocusSession> insert_focus_session(const DbHandle& db, std::string_view started_at,
                                          const std::optional<std::string>& ended_at,
                                          int64_t duration_seconds, std::string_view session_type,
                                          bool completed, std::optional<int64_t> profile_id,
                                          const std::optional<std::string>& mode);
Result<FocusSession> complete_focus_session(const DbHandle& db, int64_t id,
                                            std::string_view ended_at, int64_t duration_seconds,
                                            bool completed);

}  // namespace quorvel::db
