// The commands that run the focus session from the backend: started from a
// profile or as a plain timer, moved through its phases by the page's asks and
// the backend's clock, and refused where a locked session promised to hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/database.h"
#include "domain/focus_block/focus_block.h"

namespace quorvel::domain {
class WebsiteBlocker;
}  // namespace quorvel::domain

namespace quorvel::app {

// The page's view of a session at `now_ms`; every key always present
// (`profile_id` null for a plain timer, `elapsed_ms` of the current phase).
Json focus_block_view(const domain::FocusBlock& block, int64_t now_ms);

// The longest one extension may add to a phase.
inline constexpr int64_t kMaxFocusExtensionSeconds = 3600;
// The longest plain timer: a day.
inline constexpr int64_t kMaxFocusTimerSeconds = 86400;

// Each answers the session's view after the change, or null when none is
// stored. `blocker` (may be null) re-applies the blocks. Every edge is taken at
// the backend's own clock: a session has one. The focus_sessions rows follow
// the phases (domain::store_focus_block).
Result<Json> start_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                               int64_t profile_id);
// One focus phase of `seconds` (1 to kMaxFocusTimerSeconds), from no profile:
// nothing blocked, no lock; its rows say `session_type`.
Result<Json> start_focus_timer(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                               int64_t seconds, const std::string& session_type);
// Asks for the phase after the current one before its time: a break during a
// focus phase (refused while locked), or the next cycle's focus during a
// break. Asking for the phase the session is already in changes nothing;
// anything else is refused.
Result<Json> set_focus_block_phase(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                                   const std::string& phase, int64_t cycle);
Result<Json> pause_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker);
Result<Json> resume_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker);
// Lengthens the current phase by 1 to kMaxFocusExtensionSeconds.
Result<Json> extend_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                                int64_t seconds);
// Forgets the session and lifts its blocks; always null.
Result<Json> end_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker);
Result<Json> get_focus_block(const db::DbHandle& db);
// The locks in force: [{source: "focus" | "timed_block", name (the profile's or
// the domain), until_ms}], the focus session's first.
Result<Json> list_locks(const db::DbHandle& db);

// Refuses a change to profile `profile_id` while its locked session is in
// force. The caller holds the lock.
Result<void> check_profile_unlocked(db::Connection& conn, int64_t profile_id);

}  // namespace quorvel::app
