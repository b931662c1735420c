// The running focus session's plan, kept in the settings table so that its
// blocks hold without the page and outlive a quit: which programs and sites
// it blocks, where its phases stand, and whether it is locked until its end.
// Also the one place that says what is locked now (a locked session's sites
// and programs, a locked timed block of a site).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "common/time.h"
#include "db/database.h"
#include "db/repo/block_timers.h"

namespace quorvel::domain {

// The settings key that holds the session, as a JSON object; absent when none runs.
inline constexpr std::string_view kSettingFocusBlock = "quorvel:focus_block";

inline constexpr std::string_view kPhaseFocus = "focus";
inline constexpr std::string_view kPhaseBreak = "break";

// Times are Unix milliseconds.
struct FocusBlock {
    int64_t profile_id = 0;  // 0: a plain timer, started from no profile
    std::string name;
    bool locked = false;
    std::vector<int64_t> app_ids;
    std::vector<std::string> sites;
    int64_t focus_seconds = 0;
    int64_t break_seconds = 0;
    int64_t cycles = 0;  // 0: no set number
    std::string phase{kPhaseFocus};
    int64_t cycle = 1;
    int64_t phase_started_ms = 0;
    int64_t phase_seconds = 0;
    int64_t paused_total_ms = 0;
    std::optional<int64_t> paused_at_ms;
    std::optional<int64_t> locked_until_ms;
    // What its focus phases' focus_sessions rows say (breaks are "Break", "break").
    std::string session_type;
    std::optional<std::string> mode;
    // The focus_sessions row of the current phase; none until it is written.
    std::optional<int64_t> row_id;

    bool operator==(const FocusBlock&) const = default;
};

// The stored form and back; a value that cannot be read is no session.
Json focus_block_to_json(const FocusBlock& block);
std::optional<FocusBlock> focus_block_from_json(std::string_view text);

// The stored session as it was written (not rolled forward). The caller holds the lock.
Result<std::optional<FocusBlock>> read_focus_block(db::Connection& conn);
Result<void> write_focus_block(db::Connection& conn, const FocusBlock& block);
Result<void> forget_focus_block(db::Connection& conn);
// Stores `block` in place of the stored session (none forgets it) with the
// focus_sessions rows that follow, in one transaction: the stored phase's row
// ends (at its planned end, completed, when the clock passed it; else cut at
// `now_ms`, not completed) once `block` is in another phase or none, and a
// phase without a row gets one from its start, which `block` then names. The
// focus flag is on while a session is stored. Phases passed over between the
// two (a machine asleep) get no row. The caller holds the lock.
Result<void> store_focus_block(db::Connection& conn, std::optional<FocusBlock>& block,
                               int64_t now_ms);
// The stored session rolled forward to `now_ms` and stored so, rows and all;
// none when it ended or none runs. The caller holds the lock.
Result<std::optional<FocusBlock>> roll_stored_focus_block(db::Connection& conn, int64_t now_ms);

// Starts `phase` of `cycle` at `at_ms`, at its planned length and unpaused.
void start_phase(FocusBlock& block, std::string_view phase, int64_t cycle, int64_t at_ms);
// Time spent in the current phase by `now_ms`, pauses left out.
int64_t phase_elapsed_ms(const FocusBlock& block, int64_t now_ms);
// When the current phase ends; none while paused.
std::optional<int64_t> phase_end_ms(const FocusBlock& block);
// Advances the phases that ended by `now_ms`, as the page's timer does; none
// once the session has ended. A paused phase never ends.
std::optional<FocusBlock> roll_forward(FocusBlock block, int64_t now_ms);
// When the last phase ends if nothing is paused or extended; none when the
// session has no end (breaks but no number of cycles).
std::optional<int64_t> planned_end_ms(const FocusBlock& block);
// A focus phase blocks, paused or not; a break does not.
bool blocking(const FocusBlock& block);
// Locked and before its end.
bool lock_in_force(const FocusBlock& block, int64_t now_ms);

enum class LockSource { Focus, TimedBlock };

struct Lock {
    int64_t until_ms = 0;
    LockSource source = LockSource::Focus;
    // The profile's name for a focus session, the domain for a timed block.
    std::string name;

    bool operator==(const Lock&) const = default;
};

// These take the lock themselves when given the handle; the Connection forms
// expect the caller to hold it.
// The stored session rolled forward to `now_ms` (not written back).
Result<std::optional<FocusBlock>> focus_block_now(db::Connection& conn, int64_t now_ms);
Result<std::optional<FocusBlock>> focus_block_now(const db::DbHandle& db, int64_t now_ms);
// The session's sites while it blocks, else none.
Result<std::vector<std::string>> focus_sites_in_force(db::Connection& conn, int64_t now_ms);
Result<std::vector<std::string>> focus_sites_in_force(const db::DbHandle& db, int64_t now_ms);
// A site is locked while it is in a locked session's list or its timed block is
// locked; its forms match whatever the letter case or a leading "www.".
Result<std::optional<Lock>> site_lock(db::Connection& conn, std::string_view domain,
                                      int64_t now_ms);
Result<std::optional<Lock>> site_lock(const db::DbHandle& db, std::string_view domain,
                                      int64_t now_ms);
// What can lock a site, as stored: read once and asked at any instant without the
// database (the block page keeps it between changes).
struct SiteLocks {
    std::optional<FocusBlock> stored;
    std::vector<db::BlockTimers> timers;
};
Result<SiteLocks> read_site_locks(db::Connection& conn);
std::optional<Lock> site_lock(const SiteLocks& locks, std::string_view domain, int64_t now_ms);
// Only a locked timed block of the site.
std::optional<Lock> timed_site_lock(const SiteLocks& locks, std::string_view domain,
                                    int64_t now_ms);
// A stretch of time in which a site must stay blocked, whatever is asked.
struct SiteLockWindow {
    std::string site;
    int64_t from_ms = 0;
    int64_t until_ms = 0;

    bool operator==(const SiteLockWindow&) const = default;
};
// What is locked from `now_ms` on, to be handed to the side that keeps the
// hosts file: a locked session's sites in each of its focus phases still to
// come before the lock ends (the current one from `now_ms`), and each locked
// timed block's site until its end. Sites in their bare form.
std::vector<SiteLockWindow> site_lock_windows(const SiteLocks& locks, int64_t now_ms);
// A program is locked while it is in a locked session's list.
Result<std::optional<Lock>> app_lock(db::Connection& conn, int64_t app_id, int64_t now_ms);
Result<std::optional<Lock>> app_lock(const db::DbHandle& db, int64_t app_id, int64_t now_ms);
// Any lock in force; the one that ends last.
// Every lock in force: the focus session's first, then the timed blocks' by domain.
Result<std::vector<Lock>> locks_in_force(db::Connection& conn, int64_t now_ms);
Result<std::vector<Lock>> locks_in_force(const db::DbHandle& db, int64_t now_ms);
Result<std::optional<Lock>> any_lock(db::Connection& conn, int64_t now_ms);
Result<std::optional<Lock>> any_lock(const db::DbHandle& db, int64_t now_ms);

// When a lock ends, in local time: "14:30" when that is today, else "Mon 14:30".
using quorvel::lock_end_text;
std::string lock_end_text(int64_t until_ms);

// Minutes are rounded up: "1 min left" until the very end.
// Whole minutes from `now_ms` to `until_ms`, rounded up; at least 1.
int64_t minutes_left(int64_t until_ms, int64_t now_ms);

// What is left of the session's focus phase, paused or not.
int64_t focus_ms_left(const FocusBlock& block, int64_t now_ms);

// "Locked · N min left" within the hour, else "Locked until {t}".
std::string lock_left_text(int64_t until_ms, int64_t now_ms);

// PermissionDenied "{domain} is locked until {t}. It can't be {done} before
// then." while `domain` (in any of its forms, named in its bare one) is locked; `done` is
// "unblocked" or "removed".
Result<void> check_site_not_locked(const db::DbHandle& db, std::string_view domain,
                                   std::string_view done, int64_t now_ms);
Result<void> check_site_not_locked(db::Connection& conn, std::string_view domain,
                                   std::string_view done, int64_t now_ms);
// That refusal for a lock ending at `until_ms`.
AppError site_locked_error(std::string_view domain, int64_t until_ms, std::string_view done,
                           int64_t now_ms);

}  // namespace quorvel::domain
