/*
 * Runs the focus-session commands over the one stored session. Each change follows the same order:
 * under the database lock the stored session is rolled up to now, checked against its lock,
 * altered and stored. Only after the lock is released are the website blocks re-applied, and a
 * failure there is only logged. Starts go through begin_block, which refuses while a locked
 * session runs; in-session changes go through change_block with a callback. Commands answer
 * focus_block_view or null.
 */
#include "app/focus_block.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "common/clock.h"
#include "common/domain.h"
#include "common/log.h"
#include "db/repo/focus_profiles.h"
#include "domain/website_blocker/website_blocker.h"

namespace quorvel::app {

namespace {

using domain::FocusBlock;

auto logger() {
    return log::get("focus_block");
}

// Text that is not a JSON array gives no ids; non-integer items are skipped and repeats kept once,
// in first order: [3,"x",3,5] gives [3,5].
std::vector<int64_t> app_ids_of(const std::string& text) {
    std::vector<int64_t> ids;
    Json value = Json::parse(text, nullptr, false);
    if (!value.is_array()) return ids;
    for (const auto& id : value) {
        if (id.is_number_integer() &&
            std::find(ids.begin(), ids.end(), id.get<int64_t>()) == ids.end()) {
            ids.push_back(id.get<int64_t>());
        }
    }
    return ids;
}

// Normalized as a site the user blocks by hand; entries that are no domain are skipped.
std::vector<std::string> sites_of(const std::string& text) {
    std::vector<std::string> sites;
    Json value = Json::parse(text, nullptr, false);
    if (!value.is_array()) return sites;
    for (const auto& site : value) {
        if (!site.is_string()) continue;
        auto normal = normalize_domain(site.get_ref<const std::string&>());
        // Duplicates are compared after normalising, so two entries that normalise alike keep one.
        if (normal && std::find(sites.begin(), sites.end(), *normal) == sites.end()) {
            sites.push_back(std::move(*normal));
        }
    }
    return sites;
}

// Only for a session whose lock is in force, since locked_until_ms is dereferenced; every caller
// checks that first.
AppError locked_error(const FocusBlock& block, std::string_view rest) {
    return AppError::permission_denied(fmt::format("This focus session is locked until {}. {}",
                                                   domain::lock_end_text(*block.locked_until_ms),
                                                   rest));
}

// Re-applies the blocks after a change; the change itself stays stored when
// the hosts file could not be written (the next re-check brings it in step).
void blocks_changed(domain::WebsiteBlocker* blocker) {
    // With no blocker there is nothing to re-apply.
    if (blocker == nullptr) return;
    if (auto applied = blocker->focus_block_changed(); !applied) {
        logger()->warn("the focus session's blocks could not be applied: {}",
                       applied.error().display());
    }
}

// Brings the stored session up to now, lets `change` alter it (or refuse),
// stores it with its rows, re-applies the blocks and answers the view.
Result<Json> change_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                          const std::function<Result<void>(FocusBlock&, int64_t now)>& change) {
    int64_t now = unix_now_ms();
    std::optional<FocusBlock> block;
    {
        auto guard = db->lock();
        // Rolling first means a phase that ran out is advanced before change sees it; with no
        // stored session, null is answered without calling change.
        QV_TRY(block, domain::roll_stored_focus_block(*guard, now));
        if (!block) return Json(nullptr);
        const FocusBlock before = *block;
        // A refusal from change returns before anything is stored or re-applied.
        QV_CHECK(change(*block, now));
        // Asked for what already holds: nothing is written, nothing re-applied.
        if (*block == before) return focus_block_view(*block, now);
        // Stored under the same lock as the read, so no other change comes in between.
        QV_CHECK(domain::store_focus_block(*guard, block, now));
    }
    // Re-applied only after the guard's scope has ended.
    blocks_changed(blocker);
    return focus_block_view(*block, now);
}

// Refuses a start while a locked session runs.
Result<void> check_start_allowed(db::Connection& conn, int64_t now) {
    // Only a lock in force refuses; an unlocked running session is replaced.
    QV_TRY(auto running, domain::focus_block_now(conn, now));
    if (running && domain::lock_in_force(*running, now)) {
        return AppError::permission_denied(
            fmt::format("A locked focus session runs until {}.",
                        domain::lock_end_text(*running->locked_until_ms)));
    }
    return {};
}

// Stores `block` as the session from now on, in place of any that runs (whose
// row ends here), and re-applies the blocks once the lock is free.
Result<Json> begin_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                         std::optional<FocusBlock> block, int64_t now) {
    {
        auto guard = db->lock();
        QV_CHECK(check_start_allowed(*guard, now));
        // The running session is brought up to now before the new one overwrites it.
        QV_CHECK(domain::roll_stored_focus_block(*guard, now));
        QV_CHECK(domain::store_focus_block(*guard, block, now));
        // Timers leave profile_id at 0, which names no profile, so there is nothing to touch.
        if (block->profile_id != 0) {
            // Only the order of profiles hangs on it.
            if (auto touched = db::touch_focus_profile(*guard, block->profile_id); !touched) {
                logger()->warn("the profile's last use was not stored: {}",
                               touched.error().display());
            }
        }
    }
    blocks_changed(blocker);
    return focus_block_view(*block, now);
}

}  // namespace

Json focus_block_view(const FocusBlock& block, int64_t now) {
    // What is stored, with what follows from it now; "locked" says whether the lock holds.
    Json view = domain::focus_block_to_json(block);
    // A zero profile id is shown as null.
    if (block.profile_id == 0) view["profile_id"] = nullptr;
    view["locked"] = domain::lock_in_force(block, now);
    // Both ends are null where the domain gives none.
    view["phase_ends_at_ms"] = json_or_null(domain::phase_end_ms(block));
    view["ends_at_ms"] = json_or_null(domain::planned_end_ms(block));
    view["blocking"] = domain::blocking(block);
    view["elapsed_ms"] = domain::phase_elapsed_ms(block, now);
    return view;
}

namespace {

// "classic" shows as Pomodoro, "deep" as Deep work, any other mode as Custom.
std::string session_type_of_mode(std::string_view mode) {
    if (mode == "classic") return "Pomodoro";
    if (mode == "deep") return "Deep work";
    return "Custom";
}

}  // namespace

Result<Json> start_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                               int64_t profile_id) {
    int64_t now = unix_now_ms();
    FocusBlock block;
    {
        auto guard = db->lock();
        auto profile = db::get_focus_profile(*guard, profile_id);
        if (!profile) {
            // A read error other than no rows is passed on as is; no rows becomes NotFound naming
            // the id.
            if (!profile.error().is_no_rows()) return profile.error();
            return AppError::not_found(fmt::format("no focus_profile with id {}", profile_id));
        }
        block.profile_id = profile->id;
        block.name = profile->name;
        block.locked = profile->locked;
        // A profile that does not apply blocks starts a session with no apps or sites.
        if (profile->apply_blocks) {
            block.app_ids = app_ids_of(profile->blocked_app_ids_json);
            block.sites = sites_of(profile->blocked_sites_json);
        }
        // Minutes become seconds: 25 focus and 5 break minutes give 1500 and 300.
        block.focus_seconds = profile->duration_minutes * 60;
        block.break_seconds = profile->break_minutes * 60;
        block.cycles = profile->cycles;
        block.session_type = session_type_of_mode(profile->mode);
        block.mode = profile->mode;
    }
    // Every start begins in the focus phase of cycle 1 at now.
    domain::start_phase(block, domain::kPhaseFocus, 1, now);
    if (block.locked) {
        // The lock runs to the session's planned end; without one a locked session is refused.
        block.locked_until_ms = domain::planned_end_ms(block);
        if (!block.locked_until_ms) {
            return AppError::invalid(
                "a locked session needs an end: give the profile a number of cycles");
        }
    }
    // The profile was read under its own lock; begin_block checks for a running lock again under
    // its own.
    return begin_block(db, blocker, std::move(block), now);
}

Result<Json> start_focus_timer(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                               int64_t seconds, const std::string& session_type) {
    // The range is checked before anything is read; a timer is a single focus cycle named by its
    // session type.
    if (seconds < 1 || seconds > kMaxFocusTimerSeconds) {
        return AppError::invalid(
            fmt::format("a timer runs 1 to {} seconds, not {}", kMaxFocusTimerSeconds, seconds));
    }
    int64_t now = unix_now_ms();
    FocusBlock block;
    block.name = session_type;
    block.session_type = session_type;
    block.focus_seconds = seconds;
    block.cycles = 1;
    domain::start_phase(block, domain::kPhaseFocus, 1, now);
    return begin_block(db, blocker, std::move(block), now);
}

Result<Json> set_focus_block_phase(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                                   const std::string& phase, int64_t cycle) {
    // Only the two known phase names are accepted.
    if (phase != domain::kPhaseFocus && phase != domain::kPhaseBreak) {
        return AppError::invalid(fmt::format("unknown focus phase \"{}\"", phase));
    }
    return change_block(db, blocker, [&](FocusBlock& block, int64_t now) -> Result<void> {
        // Already there: the phase ended on its own, as the page's timer saw too.
        if (block.phase == phase && block.cycle == cycle) return {};
        const bool locked = domain::lock_in_force(block, now);
        // Focus to break is allowed only within the same cycle and only when the session has
        // breaks; a lock in force refuses it.
        if (phase == domain::kPhaseBreak && block.phase == domain::kPhaseFocus &&
            cycle == block.cycle && block.break_seconds > 0) {
            if (locked) return locked_error(block, "Its breaks come on time.");
            domain::start_phase(block, domain::kPhaseBreak, block.cycle, now);
            return {};
        }
        // Break to focus must go to the next cycle and, unless cycles is 0, stay within the count:
        // in a 4-cycle session the break of cycle 4 cannot move on.
        if (phase == domain::kPhaseFocus && block.phase == domain::kPhaseBreak &&
            cycle == block.cycle + 1 && (block.cycles == 0 || cycle <= block.cycles)) {
            // A locked session keeps its end: the break's rest goes to this focus.
            int64_t rest_ms =
                locked ? std::max<int64_t>(0, domain::phase_end_ms(block).value_or(now) - now) : 0;
            domain::start_phase(block, domain::kPhaseFocus, cycle, now);
            // The rest is rounded up to whole seconds: 1500 ms left adds 2 s.
            block.phase_seconds += (rest_ms + 999) / 1000;
            return {};
        }
        // Any other move, such as skipping a phase or going back, is refused.
        return AppError::invalid(
            fmt::format("the session is in its {} of cycle {}; it can't move to the {} of cycle {}",
                        block.phase, block.cycle, phase, cycle));
    });
}

Result<Json> pause_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker) {
    return change_block(db, blocker, [&](FocusBlock& block, int64_t now) -> Result<void> {
        if (domain::lock_in_force(block, now)) return locked_error(block, "It can't be paused.");
        // Pausing a paused session keeps the first pause time, so change_block sees no difference
        // and writes nothing.
        if (!block.paused_at_ms) block.paused_at_ms = now;
        return {};
    });
}

Result<Json> resume_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker) {
    // Resuming only brings a locked session's end nearer, so it is never refused.
    return change_block(db, blocker, [&](FocusBlock& block, int64_t now) -> Result<void> {
        if (block.paused_at_ms) {
            // The paused span is added to the total and never counts as negative if the clock went
            // back.
            block.paused_total_ms += std::max<int64_t>(0, now - *block.paused_at_ms);
            block.paused_at_ms.reset();
        }
        return {};
    });
}

Result<Json> extend_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker,
                                int64_t seconds) {
    return change_block(db, blocker, [&](FocusBlock& block, int64_t now) -> Result<void> {
        // A lock refuses only a non-positive amount; a positive extension within the limit is
        // allowed even while locked.
        if (seconds < 1 && domain::lock_in_force(block, now)) {
            return locked_error(block, "It can't be shortened.");
        }
        if (seconds < 1 || seconds > kMaxFocusExtensionSeconds) {
            return AppError::invalid(fmt::format("an extension is 1 to {} seconds, not {}",
                                                 kMaxFocusExtensionSeconds, seconds));
        }
        // The extension lengthens the current phase.
        block.phase_seconds += seconds;
        return {};
    });
}

Result<Json> end_focus_block(const db::DbHandle& db, domain::WebsiteBlocker* blocker) {
    int64_t now = unix_now_ms();
    {
        auto guard = db->lock();
        QV_TRY(auto stored, domain::read_focus_block(*guard));
        // With no stored session there is nothing to end: null comes back and the blocks are not
        // re-applied.
        if (!stored) return Json(nullptr);
        // A session that ran out meanwhile ends completed, as at its edge.
        QV_TRY(auto block, domain::roll_stored_focus_block(*guard, now));
        // A session that rolled to nothing is not checked for a lock and is still cleared.
        if (block && domain::lock_in_force(*block, now)) {
            return locked_error(*block, "It can't be stopped before then.");
        }
        std::optional<FocusBlock> none;
        // Storing none clears the session.
        QV_CHECK(domain::store_focus_block(*guard, none, now));
    }
    blocks_changed(blocker);
    return Json(nullptr);
}

Result<Json> get_focus_block(const db::DbHandle& db) {
    int64_t now = unix_now_ms();
    // Reads the session as at now, through the handle rather than a held connection.
    QV_TRY(auto block, domain::focus_block_now(db, now));
    if (!block) return Json(nullptr);
    return focus_block_view(*block, now);
}

Result<Json> list_locks(const db::DbHandle& db) {
    // Each lock in force becomes {source, name, until_ms}; source is "focus" for a focus session
    // and "timed_block" for any other source.
    QV_TRY(auto locks, domain::locks_in_force(db, unix_now_ms()));
    Json out = Json::array();
    for (const domain::Lock& lock : locks) {
        out.push_back({
            {"source", lock.source == domain::LockSource::Focus ? "focus" : "timed_block"},
            {"name", lock.name},
            {"until_ms", lock.until_ms},
        });
    }
    return out;
}

Result<void> check_profile_unlocked(db::Connection& conn, int64_t profile_id) {
    int64_t now = unix_now_ms();
    QV_TRY(auto block, domain::focus_block_now(conn, now));
    // A change is refused only while this profile's own session runs under a lock in force; no
    // session, another profile's session or an unlocked one allows it.
    if (!block || block->profile_id != profile_id || !domain::lock_in_force(*block, now)) {
        return {};
    }
    return AppError::permission_denied(
        fmt::format("This profile's session is locked until {}. It can't be changed before then.",
                    domain::lock_end_text(*block->locked_until_ms)));
}

}  // namespace quorvel::app
