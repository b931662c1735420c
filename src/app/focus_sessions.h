// The focus-session commands: each session write carries the focus flag
// `quorvel:focus_active` with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "db/records/focus.h"

namespace quorvel::app {

// Both read the caller's RFC 3339 texts first and fail with Invalid "started_at: {}" /
// "ended_at: {}" (the parser's description) before storing anything. Then they take
// the lock and write the session and the focus flag in one transaction, so a failure
// leaves neither. An inserted row without an end turns the flag on; one that already
// ended, like every finish, turns it off.
Result<db::FocusSession> insert_focus_session(const db::DbHandle& db, std::string_view started_at,
                                              const std::optional<std::string>& ended_at,
                                              int64_t duration_seconds,
                                              std::string_view session_type, bool completed,
                                              std::optional<int64_t> profile_id,
                                              const std::optional<std::string>& mode);
Result<db::FocusSession> complete_focus_session(const db::DbHandle& db, int64_t id,
                                                std::string_view ended_at, int64_t duration_seconds,
                                                bool completed);

}  // namespace quorvel::app
