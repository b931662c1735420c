/*
 * Keeps one running focus session as a JSON document in the app_settings table and turns it,
 * together with the block timers, into locks on sites and apps. The stored block records only when
 * its current phase began and how long it has been paused; roll_forward works out from the clock
 * which focus or break phase is current, so readers get the present state without writing, while
 * roll_stored_focus_block and store_focus_block persist it. Each stored phase owns a
 * focus_sessions row: store_focus_block closes the old phase's row and opens one for the new phase
 * in one transaction and keeps the focus-active setting in step. The lock queries only read the
 * block and the timers.
 */
#include "domain/focus_block/focus_block.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/clock.h"
#include "common/domain.h"
#include "common/time.h"
#include "db/repo/block_timers.h"
#include "db/repo/focus_profiles.h"
#include "db/repo/focus_sessions.h"
#include "db/repo/settings.h"

namespace quorvel::domain {

namespace {

// Accepts only JSON integers, so a float or a numeric string counts as missing.
std::optional<int64_t> int_at(const Json& value, const char* key) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

// A key that is absent or null reads as none; any other non-integer fails.
bool optional_int_at(const Json& value, const char* key, std::optional<int64_t>& out) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}

// A negative second count yields 0 ms, so a phase length below zero never moves an end time
// backwards.
int64_t seconds_ms(int64_t seconds) {
    return std::max<int64_t>(0, seconds) * 1000;
}

// Starts the phase after the current one at `at`; false when none follows.
bool next_phase(FocusBlock& block, int64_t at) {
    // A focus phase is followed by the same cycle's break, or by nothing when breaks are off.
    if (block.phase == kPhaseFocus) {
        if (block.break_seconds <= 0) return false;
        start_phase(block, kPhaseBreak, block.cycle, at);
    } else {
        // A cycle count of 0 never ends; with cycles 3, the break of cycle 3 ends the session
        // while the break of cycle 2 leads to focus of cycle 3.
        if (block.cycles > 0 && block.cycle + 1 > block.cycles) return false;
        start_phase(block, kPhaseFocus, block.cycle + 1, at);
    }
    return true;
}

}  // namespace

// Clears the pause figures and row_id; the cleared row_id is what makes store_focus_block open a
// fresh session row for the new phase. The length comes from the focus or break setting.
void start_phase(FocusBlock& block, std::string_view phase, int64_t cycle, int64_t at_ms) {
    block.phase = std::string(phase);
    block.cycle = cycle;
    block.phase_seconds = phase == kPhaseFocus ? block.focus_seconds : block.break_seconds;
    block.phase_started_ms = at_ms;
    block.paused_total_ms = 0;
    block.paused_at_ms.reset();
    block.row_id.reset();
}

// Optional fields are written as null; the keys are the ones focus_block_from_json reads back.
Json focus_block_to_json(const FocusBlock& block) {
    return Json{{"profile_id", block.profile_id},
                {"name", block.name},
                {"locked", block.locked},
                {"locked_until_ms", json_or_null(block.locked_until_ms)},
                {"app_ids", block.app_ids},
                {"sites", block.sites},
                {"phase", block.phase},
                {"cycle", block.cycle},
                {"cycles", block.cycles},
                {"focus_seconds", block.focus_seconds},
                {"break_seconds", block.break_seconds},
                {"phase_started_ms", block.phase_started_ms},
                {"phase_seconds", block.phase_seconds},
                {"paused_total_ms", block.paused_total_ms},
                {"paused_at_ms", json_or_null(block.paused_at_ms)},
                {"session_type", block.session_type},
                {"mode", json_or_null(block.mode)},
                {"row_id", json_or_null(block.row_id)}};
}

std::optional<FocusBlock> focus_block_from_json(std::string_view text) {
    // Parses without exceptions: malformed text gives a discarded value, which fails the object
    // check.
    Json value = Json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    FocusBlock block;
    auto profile_id = int_at(value, "profile_id");
    auto focus_seconds = int_at(value, "focus_seconds");
    auto break_seconds = int_at(value, "break_seconds");
    auto cycles = int_at(value, "cycles");
    auto cycle = int_at(value, "cycle");
    auto started = int_at(value, "phase_started_ms");
    auto phase_seconds = int_at(value, "phase_seconds");
    auto paused_total = int_at(value, "paused_total_ms");
    // The eight counters are required; any one missing or not an integer means no block.
    if (!profile_id || !focus_seconds || !break_seconds || !cycles || !cycle || !started ||
        !phase_seconds || !paused_total) {
        return std::nullopt;
    }
    block.profile_id = *profile_id;
    block.focus_seconds = *focus_seconds;
    block.break_seconds = *break_seconds;
    block.cycles = *cycles;
    block.cycle = *cycle;
    block.phase_started_ms = *started;
    block.phase_seconds = *phase_seconds;
    block.paused_total_ms = *paused_total;

    auto phase = value.find("phase");
    if (phase == value.end() || !phase->is_string()) return std::nullopt;
    block.phase = phase->get<std::string>();
    // Only the two known phase names pass, since next_phase treats anything but focus as a break
    // and blocking treats it as open.
    if (block.phase != kPhaseFocus && block.phase != kPhaseBreak) return std::nullopt;
    // Name, locked flag, session type and mode are optional and keep their defaults when missing
    // or of the wrong type.
    if (auto name = value.find("name"); name != value.end() && name->is_string()) {
        block.name = name->get<std::string>();
    }
    if (auto locked = value.find("locked"); locked != value.end() && locked->is_boolean()) {
        block.locked = locked->get<bool>();
    }
    // Unlike the fields around them, these three nullable integers fail the whole parse when
    // present with a value that is neither null nor an integer.
    if (!optional_int_at(value, "paused_at_ms", block.paused_at_ms) ||
        !optional_int_at(value, "locked_until_ms", block.locked_until_ms) ||
        !optional_int_at(value, "row_id", block.row_id)) {
        return std::nullopt;
    }
    if (auto type = value.find("session_type"); type != value.end() && type->is_string()) {
        block.session_type = type->get<std::string>();
    }
    if (auto mode = value.find("mode"); mode != value.end() && mode->is_string()) {
        block.mode = mode->get<std::string>();
    }
    // List items of the wrong type are skipped one by one and the rest kept.
    if (auto ids = value.find("app_ids"); ids != value.end() && ids->is_array()) {
        for (const auto& id : *ids) {
            if (id.is_number_integer()) block.app_ids.push_back(id.get<int64_t>());
        }
    }
    if (auto sites = value.find("sites"); sites != value.end() && sites->is_array()) {
        for (const auto& site : *sites) {
            if (site.is_string()) block.sites.push_back(site.get<std::string>());
        }
    }
    return block;
}

// No stored setting means no session; stored text that fails to parse also reads as no session
// rather than an error.
Result<std::optional<FocusBlock>> read_focus_block(db::Connection& conn) {
    QV_TRY(auto text, db::read_setting(conn, kSettingFocusBlock));
    if (!text) return std::optional<FocusBlock>();
    return focus_block_from_json(*text);
}

Result<void> write_focus_block(db::Connection& conn, const FocusBlock& block) {
    return db::write_setting(conn, kSettingFocusBlock, dump_json(focus_block_to_json(block)));
}

Result<void> forget_focus_block(db::Connection& conn) {
    // Removes the stored block's settings row by its key.
    QV_CHECK(conn.execute("DELETE FROM app_settings WHERE key = ?1", kSettingFocusBlock));
    return {};
}

namespace {

// Floor-divides so times before the epoch stay right: -1500 ms gives seconds -2 and 500,000,000 ns
// rather than -1 with a negative remainder.
UtcTime utc_of_ms(int64_t ms) {
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    if (rest < 0) {
        seconds -= 1;
        rest += 1000;
    }
    return UtcTime{seconds, static_cast<uint32_t>(rest * 1'000'000)};
}

// Ends the row of `stored`'s phase: on its planned end when the clock got there.
// A row deleted meanwhile (history cleared) is no reason to hold the session up.
Result<void> finish_phase_row(db::Connection& conn, const FocusBlock& stored, int64_t now_ms) {
    // A phase that reached its planned end is recorded as completed at that end with its full
    // length; otherwise it ends now with the seconds actually run. A paused phase has no end and
    // so always counts as cut short.
    auto end = phase_end_ms(stored);
    const bool ran_out = end && *end <= now_ms;
    int64_t seconds = ran_out ? stored.phase_seconds : phase_elapsed_ms(stored, now_ms) / 1000;
    // Kept within 0..phase_seconds, so a clock set back or stored pause figures beyond the elapsed
    // time never record a negative or overlong length.
    seconds = std::clamp<int64_t>(seconds, 0, std::max<int64_t>(0, stored.phase_seconds));
    auto finished = db::finish_focus_session(conn, *stored.row_id,
                                             utc_of_ms(ran_out ? *end : now_ms), seconds, ran_out);
    if (!finished && finished.error().kind() != AppError::Kind::NotFound) return finished.error();
    return {};
}

Result<int64_t> open_phase_row(db::Connection& conn, const FocusBlock& block) {
    db::FocusSessionFields fields;
    fields.started_at = utc_of_ms(block.phase_started_ms);
    // Break rows are always typed Break; focus rows take the session's own type, Custom when it
    // has none.
    if (block.phase == kPhaseBreak) {
        fields.session_type = "Break";
        fields.mode = "break";
    } else {
        fields.session_type = block.session_type.empty() ? "Custom" : block.session_type;
        fields.mode = block.mode;
    }
    // A profile deleted while its session runs leaves rows without it.
    if (block.profile_id != 0) {
        // The profile is linked only when its lookup succeeds; any failed lookup leaves the row
        // without a profile.
        if (db::get_focus_profile(conn, block.profile_id)) {
            fields.profile_id = block.profile_id;
        }
    }
    QV_TRY(auto row, db::create_focus_session(conn, fields));
    return row.id;
}

}  // namespace

// Makes `block` the stored session, or removes the session when it is empty. Any failing step
// returns before the commit, leaving the transaction uncommitted.
Result<void> store_focus_block(db::Connection& conn, std::optional<FocusBlock>& block,
                               int64_t now_ms) {
    QV_TRY(auto stored, read_focus_block(conn));
    QV_TRY(db::Transaction tx, db::Transaction::begin(conn));
    // The stored phase's row is finished once the new state no longer carries that row id: a new
    // phase, or no session at all.
    if (stored && stored->row_id && (!block || block->row_id != stored->row_id)) {
        QV_CHECK(finish_phase_row(conn, *stored, now_ms));
    }
    // A new phase's row id is written back into the caller's `block` and is part of the JSON saved
    // below.
    if (block && !block->row_id) {
        QV_TRY(block->row_id, open_phase_row(conn, *block));
    }
    if (block) {
        QV_CHECK(write_focus_block(conn, *block));
    } else if (stored) {
        QV_CHECK(forget_focus_block(conn));
    }
    // The focus-active setting is written only when a session starts or ends, not on every phase
    // change.
    if (block.has_value() != stored.has_value()) {
        QV_CHECK(db::write_setting(conn, db::kSettingFocusActive, block ? "true" : "false"));
    }
    return tx.commit();
}

// Rolls the stored block to now and persists only a change, so each passed phase boundary closes
// its row once and a session that ran out is finished and removed. Phases passed over entirely get
// no rows, since only the phase landed on opens one.
Result<std::optional<FocusBlock>> roll_stored_focus_block(db::Connection& conn, int64_t now_ms) {
    QV_TRY(auto stored, read_focus_block(conn));
    if (!stored) return stored;
    auto rolled = roll_forward(*stored, now_ms);
    if (rolled != stored) QV_CHECK(store_focus_block(conn, rolled, now_ms));
    return rolled;
}

// While paused the clock stops at paused_at_ms. Example: started at 0, 60,000 ms paused in total,
// now 300,000 gives 240,000.
int64_t phase_elapsed_ms(const FocusBlock& block, int64_t now_ms) {
    int64_t until = block.paused_at_ms.value_or(now_ms);
    return std::max<int64_t>(0, until - block.phase_started_ms - block.paused_total_ms);
}

// None while paused, since the end keeps moving until the phase resumes.
std::optional<int64_t> phase_end_ms(const FocusBlock& block) {
    if (block.paused_at_ms) return std::nullopt;
    return block.phase_started_ms + block.paused_total_ms + seconds_ms(block.phase_seconds);
}

// Advances a copy through every phase whose end has passed, starting each next phase at the
// previous one's planned end rather than now, so the schedule never drifts; none once the session
// is over. A paused block comes back unchanged.
std::optional<FocusBlock> roll_forward(FocusBlock block, int64_t now_ms) {
    if (block.paused_at_ms) return block;
    int64_t end = *phase_end_ms(block);
    // Whole cycles of an endless session are skipped at once: a machine
    // asleep for a month must not walk through them one by one.
    int64_t round_ms = seconds_ms(block.focus_seconds) + seconds_ms(block.break_seconds);
    while (now_ms >= end) {
        // Example: focus 1500 s and break 300 s make a 1,800,000 ms round; a break ending at T
        // with now at T+4,000,000 skips 2 rounds to the break ending at T+3,600,000, and the loop
        // then starts focus there, running to T+5,100,000.
        if (block.phase == kPhaseBreak && block.cycles == 0 && round_ms > 0 &&
            now_ms - end >= round_ms) {
            int64_t skipped = (now_ms - end) / round_ms;
            block.cycle += skipped;
            end += skipped * round_ms;
            // Rebuilds the break that ends at the new `end`; its row_id is cleared as start_phase
            // would, so storing opens a row for it.
            block.phase_started_ms = end - seconds_ms(block.break_seconds);
            block.phase_seconds = block.break_seconds;
            block.paused_total_ms = 0;
            block.row_id.reset();
            continue;
        }
        if (!next_phase(block, end)) return std::nullopt;
        end = *phase_end_ms(block);
    }
    return block;
}

// The session's last moment as now planned; none for an endless session with breaks. Pauses beyond
// the recorded total are not counted. Example: cycles 4, in focus of cycle 2, 25 min focus and 5
// min break: this focus's end, plus its 5 min break, plus two 30 min rounds for cycles 3 and 4.
std::optional<int64_t> planned_end_ms(const FocusBlock& block) {
    if (block.break_seconds > 0 && block.cycles == 0) return std::nullopt;
    int64_t end = block.phase_started_ms + block.paused_total_ms + seconds_ms(block.phase_seconds);
    if (block.break_seconds <= 0) return end;  // the focus phase is the last one
    int64_t round_ms = seconds_ms(block.focus_seconds) + seconds_ms(block.break_seconds);
    if (block.phase == kPhaseFocus) end += seconds_ms(block.break_seconds);
    // The max keeps a cycle counter already past the total from subtracting time.
    return end + std::max<int64_t>(0, block.cycles - block.cycle) * round_ms;
}

// Only focus phases block sites; breaks leave them open.
bool blocking(const FocusBlock& block) {
    return block.phase == kPhaseFocus;
}

// A lock needs both the flag and an end time, and lapses at that end even while the session runs
// on.
bool lock_in_force(const FocusBlock& block, int64_t now_ms) {
    return block.locked && block.locked_until_ms && now_ms < *block.locked_until_ms;
}

// Rolls forward without writing, so callers that only look never close or open session rows.
Result<std::optional<FocusBlock>> focus_block_now(db::Connection& conn, int64_t now_ms) {
    QV_TRY(auto stored, read_focus_block(conn));
    if (!stored) return stored;
    return roll_forward(std::move(*stored), now_ms);
}

Result<std::optional<FocusBlock>> focus_block_now(const db::DbHandle& db, int64_t now_ms) {
    auto guard = db->lock();
    return focus_block_now(*guard, now_ms);
}

Result<std::vector<std::string>> focus_sites_in_force(db::Connection& conn, int64_t now_ms) {
    QV_TRY(auto block, focus_block_now(conn, now_ms));
    // Sites are blocked only during focus; in a break or with no session the list is empty.
    if (!block || !blocking(*block)) return std::vector<std::string>();
    return std::move(block->sites);
}

Result<std::vector<std::string>> focus_sites_in_force(const db::DbHandle& db, int64_t now_ms) {
    auto guard = db->lock();
    return focus_sites_in_force(*guard, now_ms);
}

namespace {

// The session's lock while it is in force.
std::optional<std::pair<FocusBlock, Lock>> focus_lock(std::optional<FocusBlock> stored,
                                                      int64_t now_ms) {
    // The lock outlives nothing of the session: once it ended, nothing is locked.
    if (!stored) return std::nullopt;
    // Rolled first, so a session that has ended or a lock that has lapsed yields nothing.
    auto block = roll_forward(std::move(*stored), now_ms);
    if (!block || !lock_in_force(*block, now_ms)) return std::nullopt;
    Lock lock{*block->locked_until_ms, LockSource::Focus, block->name};
    return std::pair{std::move(*block), std::move(lock)};
}

Result<std::optional<std::pair<FocusBlock, Lock>>> focus_lock(db::Connection& conn,
                                                              int64_t now_ms) {
    QV_TRY(auto stored, read_focus_block(conn));
    return focus_lock(std::move(stored), now_ms);
}

// Timer ends are stored in seconds and compared in milliseconds; the timer's domain names the
// lock.
std::optional<Lock> timed_lock(const db::BlockTimers& timers, int64_t now_ms) {
    if (!timers.locked || !timers.blocked_until) return std::nullopt;
    int64_t until_ms = *timers.blocked_until * 1000;
    if (now_ms >= until_ms) return std::nullopt;
    return Lock{until_ms, LockSource::TimedBlock, timers.domain};
}

}  // namespace

// Reads the block and every timer once, so site_lock and site_lock_windows can be asked about many
// sites without further queries.
Result<SiteLocks> read_site_locks(db::Connection& conn) {
    SiteLocks locks;
    QV_TRY(locks.stored, read_focus_block(conn));
    QV_TRY(locks.timers, db::list_block_timers(conn));
    return locks;
}

std::optional<Lock> site_lock(const SiteLocks& locks, std::string_view domain, int64_t now_ms) {
    const std::string name = bare_site(domain);
    // Both sides are compared in their bare_site forms. The focus lock covers the session's sites
    // during breaks too and is preferred over any timer.
    const auto same = [&](std::string_view other) { return bare_site(other) == name; };
    auto focus = focus_lock(locks.stored, now_ms);
    if (focus && std::any_of(focus->first.sites.begin(), focus->first.sites.end(), same)) {
        return focus->second;
    }
    return timed_site_lock(locks, domain, now_ms);
}

std::optional<Lock> timed_site_lock(const SiteLocks& locks, std::string_view domain,
                                    int64_t now_ms) {
    const std::string name = bare_site(domain);
    // The first timer for the site whose lock is in force wins; lapsed or unlocked timers are
    // passed over.
    for (const auto& timers : locks.timers) {
        if (bare_site(timers.domain) != name) continue;
        if (auto lock = timed_lock(timers, now_ms)) return lock;
    }
    return std::nullopt;
}

// Lists, per site, the spans from now on during which a lock blocks it: each focus phase inside
// the focus lock's span, and each timed lock from now to its end.
std::vector<SiteLockWindow> site_lock_windows(const SiteLocks& locks, int64_t now_ms) {
    std::vector<SiteLockWindow> windows;
    if (auto focus = focus_lock(locks.stored, now_ms)) {
        FocusBlock block = std::move(focus->first);
        const int64_t until = focus->second.until_ms;
        // A locked session cannot be paused, so its phases follow one another
        // as planned; each step is one phase, and the lock ends the walk.
        while (block.phase_started_ms < until) {
            // A paused phase (stored before locks refused pauses) holds to the lock's end.
            int64_t end = std::min(phase_end_ms(block).value_or(until), until);
            // A window runs from the phase start, or now for the current phase, to the phase end
            // cut at the lock's end. Example: lock until 12:40, 25/5 min phases, now 12:10 in a
            // focus begun at 12:00: windows 12:10–12:25 and 12:30–12:40; the break from 12:55
            // starts past the lock and ends the walk.
            if (blocking(block) && end > now_ms) {
                int64_t from = std::max(block.phase_started_ms, now_ms);
                for (const auto& site : block.sites) {
                    windows.push_back({bare_site(site), from, end});
                }
            }
            // A paused phase has no end to step from, and a finished session has no next phase.
            if (block.paused_at_ms || !next_phase(block, *phase_end_ms(block))) break;
        }
    }
    for (const auto& timers : locks.timers) {
        if (auto lock = timed_lock(timers, now_ms)) {
            windows.push_back({bare_site(timers.domain), now_ms, lock->until_ms});
        }
    }
    return windows;
}

Result<std::optional<Lock>> site_lock(db::Connection& conn, std::string_view domain,
                                      int64_t now_ms) {
    QV_TRY(auto locks, read_site_locks(conn));
    return site_lock(locks, domain, now_ms);
}

Result<std::optional<Lock>> site_lock(const db::DbHandle& db, std::string_view domain,
                                      int64_t now_ms) {
    auto guard = db->lock();
    return site_lock(*guard, domain, now_ms);
}

// Apps are locked only by the focus session; block timers lock sites alone.
Result<std::optional<Lock>> app_lock(db::Connection& conn, int64_t app_id, int64_t now_ms) {
    QV_TRY(auto focus, focus_lock(conn, now_ms));
    if (!focus) return std::optional<Lock>();
    const auto& ids = focus->first.app_ids;
    if (std::find(ids.begin(), ids.end(), app_id) == ids.end()) return std::optional<Lock>();
    return std::optional<Lock>(focus->second);
}

Result<std::optional<Lock>> app_lock(const db::DbHandle& db, int64_t app_id, int64_t now_ms) {
    auto guard = db->lock();
    return app_lock(*guard, app_id, now_ms);
}

Result<std::vector<Lock>> locks_in_force(db::Connection& conn, int64_t now_ms) {
    std::vector<Lock> locks;
    // The focus lock goes first, then every timer lock in force, whatever its site.
    QV_TRY(auto focus, focus_lock(conn, now_ms));
    if (focus) locks.push_back(std::move(focus->second));
    QV_TRY(auto all, db::list_block_timers(conn));
    for (const auto& timers : all) {
        if (auto lock = timed_lock(timers, now_ms)) locks.push_back(std::move(*lock));
    }
    return locks;
}

Result<std::vector<Lock>> locks_in_force(const db::DbHandle& db, int64_t now_ms) {
    auto guard = db->lock();
    return locks_in_force(*guard, now_ms);
}

// On equal ends the earlier lock in the list is kept, so the focus lock wins a tie.
Result<std::optional<Lock>> any_lock(db::Connection& conn, int64_t now_ms) {
    QV_TRY(auto locks, locks_in_force(conn, now_ms));
    std::optional<Lock> latest;
    for (Lock& lock : locks) {
        if (!latest || lock.until_ms > latest->until_ms) latest = std::move(lock);
    }
    return latest;
}

Result<std::optional<Lock>> any_lock(const db::DbHandle& db, int64_t now_ms) {
    auto guard = db->lock();
    return any_lock(*guard, now_ms);
}

std::string lock_end_text(int64_t until_ms) {
    // Formats against the current clock.
    return lock_end_text(until_ms, unix_now_ms());
}

namespace {

constexpr int64_t kMinuteMs = 60'000;

}  // namespace

// Rounds up to whole minutes and shows at least 1: 61,000 ms left gives 2, and a lock already past
// gives 1.
int64_t minutes_left(int64_t until_ms, int64_t now_ms) {
    const int64_t left = std::max<int64_t>(until_ms - now_ms, 0);
    return std::max<int64_t>((left + kMinuteMs - 1) / kMinuteMs, 1);
}

int64_t focus_ms_left(const FocusBlock& block, int64_t now_ms) {
    // A paused phase keeps what it had left when it was paused.
    const int64_t at = block.paused_at_ms.value_or(now_ms);
    // Not clamped, so a phase past its end gives a negative figure.
    return block.phase_started_ms + block.paused_total_ms + block.phase_seconds * 1000 - at;
}

std::string lock_left_text(int64_t until_ms, int64_t now_ms) {
    // Beyond an hour the end time is shown; at 60 minutes or less, the minutes left.
    if (until_ms - now_ms > 60 * kMinuteMs) {
        return fmt::format("Locked until {}", lock_end_text(until_ms, now_ms));
    }
    return fmt::format("Locked \u00b7 {} min left", minutes_left(until_ms, now_ms));
}

Result<void> check_site_not_locked(const db::DbHandle& db, std::string_view domain,
                                   std::string_view done, int64_t now_ms) {
    auto guard = db->lock();
    return check_site_not_locked(*guard, domain, done, now_ms);
}

Result<void> check_site_not_locked(db::Connection& conn, std::string_view domain,
                                   std::string_view done, int64_t now_ms) {
    QV_TRY(auto lock, site_lock(conn, domain, now_ms));
    // An unlocked site passes; a locked one gets the error saying when it frees up.
    if (!lock) return {};
    return site_locked_error(domain, lock->until_ms, done, now_ms);
}

AppError site_locked_error(std::string_view domain, int64_t until_ms, std::string_view done,
                           int64_t now_ms) {
    // `done` completes the sentence as a past participle: "removed" gives "It can't be removed
    // before then."
    return AppError::permission_denied(
        fmt::format("{} is locked until {}. It can't be {} before then.", bare_site(domain),
                    lock_end_text(until_ms, now_ms), done));
}

}  // namespace quorvel::domain
