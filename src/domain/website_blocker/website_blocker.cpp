/*
 * Keeps this user's managed section of the hosts file matched to what should be blocked now: the
 * stored list plus the focus session's sites, minus unblocks in force, plus any site a lock keeps
 * blocked. Every rewrite goes through write or bring_in_step, which build entries with entries_for
 * outside the file lock, then write under file_mu_ and pass the outcome through kept_by_lock.
 * Timed tasks for auto-unblock, re-block, focus phase ends, record edges and the periodic re-check
 * hold a shared_ptr to the blocker and end by re-applying the stored list. The re-block, focus and
 * record tasks carry a generation number, so one that was superseded returns without acting. Block
 * and unblock ends are written to the database so resume can re-arm them at start.
 */
#include "domain/website_blocker/website_blocker.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/clock.h"
#include "common/domain.h"
#include "common/log.h"
#include "db/repo/block_timers.h"
#include "db/repo/sites.h"
#include "domain/focus_block/focus_block.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/hosts_lock_record.h"

namespace quorvel::domain {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

auto logger() {
    return log::get("website_blocker");
}

// From now until `until` (Unix seconds); nothing when it has passed.
milliseconds wait_until(int64_t until) {
    // Unix seconds in, milliseconds out: an end 90 s from now waits 90000 ms, and an end already
    // past waits 0, so the task runs at once.
    return seconds(std::max<int64_t>(0, until - unix_now()));
}

}  // namespace

Result<std::vector<std::string>> stored_blocklist(const db::DbHandle& db) {
    auto guard = db->lock();
    // The database guard is held for the read only; a failed read returns the error instead of an
    // empty list.
    QV_TRY(auto rows, db::list_blocked_websites(*guard));
    std::vector<std::string> domains;
    domains.reserve(rows.size());
    // The rows are dropped after this, so their domains are moved, not copied.
    for (auto& row : rows) domains.push_back(std::move(row.domain));
    return domains;
}

namespace {

// `domains` with the running focus session's sites it lacks after them. A session that
// cannot be read adds nothing; the list given still holds.
std::vector<std::string> with_focus_sites(const db::DbHandle& db,
                                          std::vector<std::string> domains) {
    auto focus = focus_sites_in_force(db, unix_now_ms());
    // A focus read failure only logs: the stored list is still returned, so the file is not
    // emptied by it.
    if (!focus) {
        logger()->warn("the focus session's sites could not be read: {}", focus.error().display());
        return domains;
    }
    for (const auto& site : *focus) {
        // Linear search keeps the stored order and adds each focus site once: stored {a, b} with
        // focus {b, c} gives {a, b, c}.
        if (std::find(domains.begin(), domains.end(), site) == domains.end()) {
            domains.push_back(site);
        }
    }
    return domains;
}

}  // namespace

Result<std::vector<std::string>> blocklist_in_force(const db::DbHandle& db) {
    QV_TRY(auto stored, stored_blocklist(db));
    // Only a failed stored read is an error here; the focus part cannot fail the call.
    return with_focus_sites(db, std::move(stored));
}

namespace {

// The stretches in which the stored locks keep a site blocked, from `now_ms`
// on. Locks that cannot be read hand over nothing: the helper keeps what it
// was handed before.
std::vector<platform::HostsLockWindow> stored_lock_windows(const db::DbHandle& db, int64_t now_ms) {
    // The lambda scopes the guard, so the database lock is released before the windows are built
    // and before any logging.
    auto locks = [&] {
        auto guard = db->lock();
        return read_site_locks(*guard);
    }();
    if (!locks) {
        logger()->warn("the locks could not be read: {}", locks.error().display());
        return {};
    }
    std::vector<platform::HostsLockWindow> windows;
    for (auto& window : site_lock_windows(*locks, now_ms)) {
        // Converted to the platform's window type, which is what the helper is handed.
        windows.push_back({std::move(window.site), window.from_ms, window.until_ms});
    }
    return windows;
}

}  // namespace

std::vector<platform::HostsLockWindow> WebsiteBlocker::recorded_locks() {
    // The helper is read outside said_mu_; the mutex guards only the remembered message.
    auto recorded = deps_.hosts->recorded_locks();
    std::lock_guard lock(said_mu_);
    if (recorded) {
        // Forgetting the last failure means the next one is logged even if its text is the same.
        record_failure_said_.clear();
        return std::move(*recorded);
    }
    std::string said = recorded.error().display();
    // The same failure text seen again is not logged again, so a helper that keeps failing does
    // not flood the log at every write.
    if (said != record_failure_said_) {
        logger()->warn("the hosts helper's lock record could not be read: {}", said);
        record_failure_said_ = std::move(said);
    }
    return {};
}

platform::BlocklistEntries WebsiteBlocker::entries_for(const std::vector<std::string>& domains) {
    const int64_t now = unix_now_ms();
    auto stored = stored_lock_windows(deps_.db, now);
    auto recorded = recorded_locks();
    // Each time entries are built, the next start or end in the helper's record is re-armed, so a
    // window the database knows nothing of still triggers a rewrite when it begins or ends.
    arm_record_edge(platform::next_lock_edge(recorded, now));
    auto locked = platform::locked_sites_at(stored, now);
    // Locked sites come from both sources; the loop below skips any already kept.
    for (auto& site : platform::locked_sites_at(recorded, now)) locked.push_back(std::move(site));

    // Unblocks are held in Unix seconds, while locks use milliseconds.
    auto unblocked = deps_.unblocks.in_force(unix_seconds_now());
    std::vector<std::string> kept;
    kept.reserve(domains.size() + locked.size());
    for (const auto& domain : domains) {
        // An unblock lifts a domain only on an exact string match with its name.
        bool lifted = std::any_of(unblocked.begin(), unblocked.end(),
                                  [&domain](const auto& entry) { return entry.first == domain; });
        if (!lifted) kept.push_back(domain);
    }
    // A site locked now is written whatever else is asked: an unblock begun
    // before the lock, or a lock the database forgot (a start with the clock
    // set ahead) that the helper still keeps.
    for (const auto& site : locked) {
        bool listed = std::any_of(kept.begin(), kept.end(), [&site](const auto& domain) {
            // Kept domains are compared in their bare_site form, so a kept domain whose bare form
            // equals the locked site counts as listed and the site is not added a second time.
            return bare_site(domain) == site;
        });
        if (!listed) kept.push_back(site);
    }
    auto entries = platform::blocklist_entries(kept);
    // Only the stored windows are sent; the recorded ones are already the helper's own.
    entries.locks = platform::lock_windows_to_send(std::move(stored), now);
    return entries;
}

Result<void> WebsiteBlocker::kept_by_lock(Result<void> written) {
    std::lock_guard lock(said_mu_);
    if (written) {
        refusal_said_.clear();
        return written;
    }
    // Errors other than a lock refusal go back unchanged to the caller.
    if (!platform::is_hosts_lock_refusal(written.error())) return written;
    if (written.error().message() != refusal_said_) {
        refusal_said_ = written.error().message();
        logger()->warn("the hosts helper kept the blocked sites as they were: {}", refusal_said_);
    }
    // A refusal counts as success: the helper left the section as the lock wants it.
    return {};
}

void WebsiteBlocker::arm_record_edge(std::optional<int64_t> at_ms) {
    std::lock_guard lock(record_mu_);
    // Same edge as armed: the waiting task stays, so a write that finds no new edge does not
    // cancel and reschedule it.
    if (record_edge_ == at_ms) return;
    if (record_task_ != 0) deps_.timers.cancel(record_task_);
    record_task_ = 0;
    record_edge_ = at_ms;
    if (!at_ms) return;
    int64_t wait = std::max<int64_t>(0, *at_ms - unix_now_ms());
    // The generation lets a task that had already begun when it was cancelled see that it was
    // replaced.
    uint64_t generation = ++record_generation_;
    record_task_ =
        deps_.timers.schedule(milliseconds(wait), [self = shared_from_this(), generation] {
            {
                std::lock_guard lock(self->record_mu_);
                // Replaced while starting; the newer task handles the edge.
                if (self->record_generation_ != generation) return;
                self->record_task_ = 0;
                // The edge is forgotten before the rewrite, so the arm_record_edge called from
                // inside it does not return early and can arm the next edge.
                self->record_edge_.reset();
            }
            // record_mu_ is released before this, because apply_stored_list reaches
            // arm_record_edge again and a std::mutex cannot be locked twice by one thread.
            if (auto applied = self->apply_stored_list(); !applied) {
                logger()->warn("the hosts file was not rewritten when a recorded lock changed: {}",
                               applied.error().display());
            }
        });
    // A task that did not start leaves no edge behind, so a later write tries to arm it again.
    if (record_task_ == 0) record_edge_.reset();
}

Result<void> WebsiteBlocker::apply_website_blocklist(const std::vector<std::string>& domains) {
    // The given domains plus the focus sites; the stored list is not read here.
    return write(with_focus_sites(deps_.db, domains));
}

Result<void> WebsiteBlocker::write(const std::vector<std::string>& domains) {
    // Database and helper reads happen before file_mu_ is taken, so only the write itself is
    // serialized.
    auto entries = entries_for(domains);
    std::lock_guard lock(file_mu_);
    return kept_by_lock(deps_.hosts->write_blocklist(entries));
}

Result<std::vector<std::string>> WebsiteBlocker::stored_list() {
    return blocklist_in_force(deps_.db);
}

Result<void> WebsiteBlocker::apply_stored_list() {
    // Writing an empty section for a list that could not be read would lift
    // every block at once.
    QV_TRY(auto domains, stored_list());
    // The list already holds the focus sites, so write adds nothing more.
    return write(domains);
}

Result<void> WebsiteBlocker::block_temporarily(std::string_view site, int64_t minutes,
                                               bool locked) {
    // An empty site is refused before anything is stored.
    if (site.empty()) return AppError::invalid("site is empty");
    std::string name(site);

    // Looking and inserting under one hold tells a row this call creates
    // from one that was there before.
    struct Stored {
        int64_t id = 0;
        bool created = false;
        bool timed = false;  // a timed block created it and still ends it
    };
    auto stored = [&]() -> Result<Stored> {
        auto guard = deps_.db->lock();
        QV_TRY(auto before, db::find_block_timers(*guard, name));
        // An existing row is not created here; it counts as timed only if it already has an end,
        // i.e. an earlier timed block of ours made it.
        if (before) return Stored{before->id, false, before->blocked_until.has_value()};
        QV_CHECK(db::add_blocked_website(*guard, name));
        // Read back to learn the new row's id, which the rollback and the timer need.
        QV_TRY(auto after, db::find_block_timers(*guard, name));
        if (after) return Stored{after->id, true, false};
        return AppError::internal(fmt::format("blocked website {} vanished after insert", name));
    }();
    if (!stored) {
        logger()->warn("block_temporarily: add_blocked_website({}) failed: {}", name,
                       stored.error().display());
        return stored.error();
    }

    if (auto applied = apply_stored_list(); !applied) {
        // A block the user had set before must outlive this failure.
        if (stored->created) {
            auto rolled_back = [&] {
                auto guard = deps_.db->lock();
                return db::delete_blocked_website_by_id(*guard, stored->id);
            }();
            if (!rolled_back) {
                logger()->warn("block_temporarily: rollback delete_blocked_website({}) failed: {}",
                               name, rolled_back.error().display());
            }
        }
        return applied.error();
    }

    // 30 minutes is timed and ends at now + 1800 s; 0, negative or 20000 minutes is not timed, and
    // on a row of ours stores no end, which makes it permanent.
    bool timed = minutes >= 1 && minutes <= kMaxTimedBlockMinutes;
    int64_t until = timed ? unix_now() + minutes * 60 : 0;
    // The latest timed block of a row it created decides when the row goes; a
    // block without a time makes it permanent. A row the user had is never
    // removed by a timer.
    bool ours = stored->created || stored->timed;
    if (ours) {
        auto marked = [&] {
            auto guard = deps_.db->lock();
            // The lock flag is stored only for a timed block; an untimed call clears it.
            return db::set_blocked_until(*guard, stored->id,
                                         timed ? std::optional<int64_t>(until) : std::nullopt,
                                         timed && locked);
        }();
        if (!marked) {
            logger()->warn("block_temporarily: could not store when {} ends: {}", name,
                           marked.error().display());
        } else if (timed && locked) {
            // The lock is stored only now: one more write hands it to the
            // hosts helper, which keeps it.
            if (auto handed = apply_stored_list(); !handed) {
                logger()->warn("block_temporarily: the lock of {} was not handed on: {}", name,
                               handed.error().display());
            }
        }
    }
    // On a row the user already had, the timer gets row 0, so when it fires it only rewrites the
    // file and deletes nothing.
    if (timed)
        start_auto_unblock(name, ours ? stored->id : 0, ours ? until : 0,
                           std::chrono::minutes(minutes), minutes);
    return {};
}

void WebsiteBlocker::start_auto_unblock(const std::string& site, int64_t row, int64_t until,
                                        milliseconds wait, int64_t minutes) {
    auto id = deps_.timers.schedule(wait, [self = shared_from_this(), site, row, until, minutes] {
        self->auto_unblock(site, row, until, minutes);
    });
    // A timer of 0 did not start; the stored end is picked up by resume at the next start.
    if (id == 0) {
        logger()->warn(
            "block_temporarily: could not start the timer for {}; it ends at the next "
            "start",
            site);
    }
}

void WebsiteBlocker::auto_unblock(const std::string& site, int64_t row, int64_t until,
                                  int64_t minutes) {
    if (row != 0) {
        auto deleted = [&] {
            auto guard = deps_.db->lock();
            // The end this timer was armed for is passed with the row, tying the deletion to that
            // block.
            return db::delete_timed_block(*guard, row, until);
        }();
        if (!deleted) {
            logger()->warn("auto-unblock: delete_blocked_website({}) failed: {}", site,
                           deleted.error().display());
        }
    }
    // The rewrite runs even when there was no row to delete or the delete failed.
    if (auto applied = apply_stored_list(); !applied) {
        logger()->warn("auto-unblock: re-apply after expiring {} failed: {}", site,
                       applied.error().display());
    }
    logger()->info("auto-unblocked {} after {} minute{}", site, minutes, minutes == 1 ? "" : "s");
}

Result<uint64_t> WebsiteBlocker::unblock_temporarily(std::string_view site, int64_t minutes) {
    if (site.empty()) return AppError::invalid("site is empty");
    std::string name(site);
    // 0 minutes becomes 1 and 500 becomes 120.
    int64_t clamped = std::clamp(minutes, kMinUnblockMinutes, kMaxUnblockMinutes);

    QV_TRY(auto domains, stored_list());
    // The site is removed by hand because the unblock is registered only after this write
    // succeeds.
    std::erase(domains, name);
    // A failed write stops the call before the unblock is registered, stored or timed.
    QV_CHECK(write(domains));

    // For 15 minutes, until is now + 900 s.
    uint64_t until = unix_seconds_now() + static_cast<uint64_t>(clamped) * 60;
    deps_.unblocks.add_temporary_unblock(name, until);
    deps_.subscribers.notify_blocklist_changed();
    auto stored = [&] {
        auto guard = deps_.db->lock();
        // Stored so resume can re-arm the unblock after a restart; a failure here only logs.
        return db::set_unblocked_until(*guard, name, static_cast<int64_t>(until));
    }();
    if (!stored) {
        logger()->warn("unblock_temporarily: could not store when {} is blocked again: {}", name,
                       stored.error().display());
    }
    arm_reblock(name, until, std::chrono::minutes(clamped));
    return until;
}

void WebsiteBlocker::arm_reblock(const std::string& site, uint64_t until, milliseconds wait) {
    std::lock_guard lock(reblocks_mu_);
    auto it = reblocks_.find(site);
    // One task per site: a later unblock moves the end of the waiting one.
    if (it != reblocks_.end() && deps_.timers.reschedule(it->second.task, wait)) {
        it->second.until = until;
        return;
    }
    uint64_t generation = ++next_generation_;
    auto task = deps_.timers.schedule(
        wait, [self = shared_from_this(), site, generation] { self->reblock(site, generation); });
    // A stale entry is dropped so no older task acts on it.
    if (task == 0) {
        reblocks_.erase(site);
        logger()->warn("unblock_temporarily: could not start the re-block timer for {}", site);
        return;
    }
    // Recorded with its generation, which reblock checks before acting.
    reblocks_[site] = Reblock{until, task, generation};
}

void WebsiteBlocker::reblock(const std::string& site, uint64_t generation) {
    uint64_t until = 0;
    {
        std::lock_guard lock(reblocks_mu_);
        auto it = reblocks_.find(site);
        // A newer task took over while this one was starting.
        if (it == reblocks_.end() || it->second.generation != generation) return;
        until = it->second.until;
        // The entry is erased under the lock, so a new unblock of the same site after this point
        // starts its own task.
        reblocks_.erase(it);
    }

    // Out of the registry first, so the rewrite below puts the site back.
    deps_.unblocks.remove_temporary_unblock_ending_by(site, until);
    auto cleared = [&] {
        auto guard = deps_.db->lock();
        // Passing the end this task was armed for ties the clearing to that unblock.
        return db::clear_unblocked_until(*guard, site, static_cast<int64_t>(until));
    }();
    if (!cleared) {
        logger()->warn("re-block of {}: could not clear its stored end: {}", site,
                       cleared.error().display());
    }
    if (auto applied = apply_stored_list(); !applied) {
        logger()->warn("re-apply after temporary unblock of {} failed: {}", site,
                       applied.error().display());
    }
    // Subscribers are told even when the rewrite failed.
    deps_.subscribers.notify_blocklist_changed();
    logger()->info("re-blocked {} after temporary unblock window", site);
}

Result<void> WebsiteBlocker::resume() {
    auto timers = [&] {
        auto guard = deps_.db->lock();
        return db::list_block_timers(*guard);
    }();
    // Timers that cannot be read stop resume before the file is touched.
    if (!timers) return timers.error();
    int64_t now = unix_now();
    for (const auto& row : *timers) {
        // A timed block whose end is now or past is lifted rather than re-armed.
        if (row.blocked_until && *row.blocked_until <= now) {
            // Ended while the program was closed: lifted, not made permanent.
            auto deleted = [&] {
                auto guard = deps_.db->lock();
                return db::delete_timed_block(*guard, row.id, *row.blocked_until);
            }();
            if (!deleted) {
                logger()->warn("auto-unblock: delete_blocked_website({}) failed: {}", row.domain,
                               deleted.error().display());
            } else if (*deleted) {
                logger()->info("auto-unblocked {}: its timed block ended while Quorvel was closed",
                               row.domain);
                // Nothing is left to keep out of the file.
                if (row.unblocked_until) {
                    auto guard = deps_.db->lock();
                    (void)db::clear_unblocked_until(*guard, row.domain, *row.unblocked_until);
                }
                // The removed row has no unblock left to re-arm.
                continue;
            }
        } else if (row.blocked_until) {
            // Still running: re-armed for the seconds left; the minute count is only for the log
            // and rounds up, so 61 s left logs 2 minutes.
            int64_t left = *row.blocked_until - now;
            start_auto_unblock(row.domain, row.id, *row.blocked_until, seconds(left),
                               (left + 59) / 60);
        }
        if (!row.unblocked_until) continue;
        // An unblock still running is put back in the registry before any write, so the final
        // write leaves the site out.
        if (*row.unblocked_until > now) {
            auto until = static_cast<uint64_t>(*row.unblocked_until);
            deps_.unblocks.add_temporary_unblock(row.domain, until);
            arm_reblock(row.domain, until, wait_until(*row.unblocked_until));
        } else {
            // An unblock that ended while closed only has its stored end cleared.
            auto guard = deps_.db->lock();
            (void)db::clear_unblocked_until(*guard, row.domain, *row.unblocked_until);
        }
    }

    // A focus failure is logged, but the file is still brought in step.
    if (auto rolled = roll_focus_block(); !rolled) {
        logger()->warn("the focus session could not be brought up to now: {}",
                       rolled.error().display());
    } else {
        arm_focus_edge(*rolled);
    }
    // Writes only if the file differs from what should be there.
    return bring_in_step();
}

Result<std::optional<int64_t>> WebsiteBlocker::roll_focus_block() {
    int64_t now = unix_now_ms();
    // The guard covers both the read and the roll, so they see one stored state.
    auto guard = deps_.db->lock();
    QV_TRY(auto stored, read_focus_block(*guard));
    // No stored session: nothing to arm.
    if (!stored) return std::optional<int64_t>();
    QV_TRY(auto rolled, roll_stored_focus_block(*guard, now));
    // The roll found the session over, so no phase end is returned.
    if (!rolled) {
        logger()->info("the focus session of \"{}\" ended; its blocks are lifted", stored->name);
        return std::optional<int64_t>();
    }
    // The time in Unix milliseconds at which the current phase ends.
    return phase_end_ms(*rolled);
}

namespace {

// Whether the stored session names sites; one that cannot be read counts as naming some.
bool focus_lists_sites(const db::DbHandle& db) {
    auto guard = db->lock();
    auto stored = read_focus_block(*guard);
    // True when the read fails or the stored session names sites; false with no session or one
    // without sites.
    return !stored || (*stored && !(*stored)->sites.empty());
}

}  // namespace

Result<void> WebsiteBlocker::focus_block_changed() {
    auto rolled = roll_focus_block();
    // On an error this arms nothing, which also cancels any task still waiting.
    arm_focus_edge(rolled ? *rolled : std::nullopt);
    // The block page's copy of the list is read again.
    deps_.subscribers.stored_list_changed();
    // A session without sites writes only when an earlier one's are still in
    // the file: a plain timer's start and edges ask nothing of the helper.
    auto applied = focus_lists_sites(deps_.db) ? apply_stored_list() : bring_in_step();
    deps_.subscribers.notify_blocklist_changed();
    // The roll's error takes precedence, but the file was still written above.
    if (!rolled) return rolled.error();
    return applied;
}

void WebsiteBlocker::arm_focus_edge(std::optional<int64_t> at_ms) {
    std::lock_guard lock(focus_mu_);
    // Every call cancels the waiting task, even for the same edge, unlike the record edge.
    if (focus_task_ != 0) deps_.timers.cancel(focus_task_);
    focus_task_ = 0;
    if (!at_ms) return;
    // An edge already past runs at once.
    int64_t wait = std::max<int64_t>(0, *at_ms - unix_now_ms());
    // A task that started before the cancel sees the new generation and returns.
    uint64_t generation = ++focus_generation_;
    focus_task_ =
        deps_.timers.schedule(milliseconds(wait), [self = shared_from_this(), generation] {
            {
                std::lock_guard lock(self->focus_mu_);
                // A newer session or phase took over while this one was starting.
                if (self->focus_generation_ != generation) return;
                self->focus_task_ = 0;
            }
            // focus_block_changed arms the next phase end itself, so this chain continues.
            if (auto done = self->focus_block_changed(); !done) {
                logger()->warn("the focus session's phase change was not applied: {}",
                               done.error().display());
            }
        });
    if (focus_task_ == 0) {
        logger()->warn(
            "the focus session's phase timer could not start; it moves on at the next "
            "start");
    }
}

Result<void> WebsiteBlocker::bring_in_step() {
    QV_TRY(auto domains, stored_list());
    auto entries = entries_for(domains);
    std::lock_guard lock(file_mu_);
    // Asking for the right to write costs a helper run; a file in step needs none.
    if (auto in_step = deps_.hosts->in_step(entries); in_step && *in_step) return {};
    return kept_by_lock(deps_.hosts->write_blocklist(entries));
}

Result<void> WebsiteBlocker::remove_blocklist() {
    // Held so removal cannot interleave with a rewrite.
    std::lock_guard lock(file_mu_);
    return kept_by_lock(deps_.hosts->remove_blocklist());
}

void WebsiteBlocker::keep_in_step(milliseconds every) {
    auto id = deps_.timers.schedule(every, [self = shared_from_this(), every] {
        if (auto synced = self->bring_in_step(); !synced) {
            logger()->warn("the hosts file could not be brought back in step: {}",
                           synced.error().display());
        }
        // Each run schedules the next one, so the interval counts from the end of the previous
        // check; a timer of 0 ends the chain.
        self->keep_in_step(every);
    });
    if (id == 0) logger()->debug("the hosts file's re-check was not started: the timers stopped");
}

}  // namespace quorvel::domain
