/*
 * Turns limit and schedule evaluations into warnings, countdowns and program closings. step checks
 * the front program: a soft hit is only reported, while a hard hit, from a daily limit or a live
 * schedule, goes to warn_and_count_down. step_background does the same for other running programs
 * under a live schedule. warn_and_count_down emits a warning, puts a cancel flag for the app id
 * into the shared pending table and schedules run_countdown, which closes the program only if the
 * flag is still clear and the limit or schedule still holds. A fired block starts a debounce for
 * its key; a cancelled schedule warning spares the key for that window.
 */
#include "plugins/app_monitor/limit_enforcer.h"

#include <exception>

#include "common/clock.h"
#include "common/log.h"
#include "plugins/foreground/program_key.h"

namespace quorvel::plugins {

void LimitEnforcer::emit(std::string_view event, const LimitHit& hit) const {
    // A failed emit is not retried: the next poll reports again.
    if (deps_.emit) (void)deps_.emit(event, to_json(hit));
}

void LimitEnforcer::step(const std::string& key, std::string_view exe_path, std::string_view date) {
    auto logger = log::get("app_monitor");
    // A failed evaluation and no hit both leave the soft check silent, and neither one changes the
    // hard check that follows.
    auto soft = deps_.limits->evaluate(deps_.db, key, kBlockModeSoft, date);
    if (soft && *soft) {
        const LimitHit& hit = **soft;
        logger->info("soft-block firing for {} ({}s / {}min limit)", key, hit.seconds_used,
                     hit.limit_minutes);
        emit(kSoftBlockFiredEvent, hit);
    }

    auto found = hard_hit(key, date);
    if (!found) return;
    found->exe_path = exe_path;
    warn_and_count_down(std::move(*found));
}

void LimitEnforcer::step_background(const ProgramLister& list_programs, std::string_view front_key,
                                    std::string_view date) {
    // Without schedules or a way to list processes there is nothing to do, because this pass
    // checks schedules only and not daily limits.
    if (!deps_.schedules || !list_programs) return;
    auto live = live_schedules(deps_.db, *deps_.schedules, local_now());
    // The process list is read only while it can matter.
    if (!live || live->live.empty()) return;
    auto is_spared = [this](std::string_view k, int64_t id, int64_t window) {
        return spared(k, id, window);
    };
    std::map<std::string, Job, std::less<>> named;
    auto programs = list_programs([&](std::string_view exe_path) {
        std::string key = program_key(exe_path);
        // The front program is left to step, which also checks daily limits.
        if (key == front_key) return false;
        auto schedule = evaluate_schedules(deps_.db, *live, *deps_.limits, key, date, is_spared);
        if (!schedule || !*schedule) return false;
        named.insert_or_assign(std::string(exe_path), Job{std::move(key), std::string(exe_path),
                                                          std::move((*schedule)->hit), nullptr,
                                                          (*schedule)->window_start});
        return true;
    });
    // Only paths that the filter took and the lister handed back are warned; a path the filter
    // names again overwrites its earlier job.
    for (const std::string& exe_path : programs) {
        auto it = named.find(exe_path);
        if (it != named.end()) warn_and_count_down(std::move(it->second));
    }
}

void LimitEnforcer::warn_and_count_down(Job job) {
    auto logger = log::get("app_monitor");
    // Copied: the job moves into its countdown below.
    const std::string key = job.key;
    const LimitHit& hit = job.hit;

    // Example: with a 60 s debounce and a block fired for this key 20 s ago, 20 < 60, so there is
    // no warning; at 61 s one goes out again.
    if (auto last = recent_.last(key); last && deps_.monotonic_now() - *last < deps_.debounce) {
        logger->debug("hard-block for {} suppressed (within {}s debounce window)", key,
                      std::chrono::duration_cast<std::chrono::seconds>(deps_.debounce).count());
        return;
    }
    // A countdown for this app id is already running, so this poll adds nothing.
    if (deps_.pending.contains(hit.app_id)) return;

    if (hit.schedule_id) {
        logger->info("hard-block warning for {} (schedule #{} '{}' is live)", key, *hit.schedule_id,
                     hit.schedule_name.value_or(""));
    } else {
        logger->info("hard-block warning for {} ({}s / {}min limit)", key, hit.seconds_used,
                     hit.limit_minutes);
    }
    const int64_t app_id = hit.app_id;
    // The pending entry, the job and, for a schedule, schedule_warnings_ all share one flag;
    // setting it stops the countdown and spares the schedule's window.
    CancelFlag flag = deps_.pending.insert(app_id);
    job.cancel = flag;
    if (hit.schedule_id) {
        schedule_warnings_[{key, *hit.schedule_id}] = ScheduleWarning{job.window_start, flag};
    }
    emit(kHardBlockWarningEvent, hit);

    // The timer keeps a shared pointer to this enforcer, so the enforcer must be owned by a
    // shared_ptr and stays alive until the countdown runs. A result of 0 means no countdown was
    // started.
    auto started = deps_.timers == nullptr
                       ? 0
                       : deps_.timers->schedule(deps_.countdown,
                                                [self = shared_from_this(), job = std::move(job)] {
                                                    self->run_countdown(job);
                                                });
    if (started == 0) {
        // Nothing will ever end this entry, so it must not stay: the next poll
        // warns again and tries anew.
        deps_.pending.remove(app_id, flag);
        logger->warn("could not start the hard-block countdown for {}", key);
    }
}

std::optional<LimitEnforcer::Job> LimitEnforcer::hard_hit(const std::string& key,
                                                          std::string_view date) {
    auto limit = deps_.limits->evaluate(deps_.db, key, kBlockModeHard, date);
    // A hard daily limit is checked before schedules and wins over them; its window start is 0
    // because it belongs to no window.
    if (limit && *limit) return Job{key, {}, std::move(**limit), nullptr, 0};
    if (!deps_.schedules) return std::nullopt;
    auto schedule = evaluate_schedules(
        deps_.db, *deps_.schedules, *deps_.limits, key, local_now(), date,
        [this](std::string_view k, int64_t id, int64_t window) { return spared(k, id, window); });
    if (!schedule || !*schedule) return std::nullopt;
    return Job{key, {}, std::move((*schedule)->hit), nullptr, (*schedule)->window_start};
}

// True only when this key was warned for this schedule in this same window and that warning was
// cancelled. Example: a cancel in the window starting at 1000 spares the key while window_start is
// 1000; the window at 2000 is checked afresh.
bool LimitEnforcer::spared(std::string_view key, int64_t schedule_id, int64_t window_start) const {
    auto it = schedule_warnings_.find(std::make_pair(std::string(key), schedule_id));
    return it != schedule_warnings_.end() && it->second.window_start == window_start &&
           it->second.cancel->load();
}

bool LimitEnforcer::still_applies(const Job& job) {
    if (job.hit.schedule_id) {
        auto live = schedule_still_applies(deps_.db, *deps_.schedules, *job.hit.schedule_id,
                                           job.hit.app_id, job.window_start, local_now());
        return live && *live;
    }
    // Today's date is read again here, so a countdown that crosses midnight is checked against the
    // new day's usage.
    auto recheck = evaluate_daily_limit(deps_.db, job.key, kBlockModeHard, today_ymd());
    return recheck && *recheck;
}

void LimitEnforcer::run_countdown(const Job& job) {
    auto logger = log::get("app_monitor");
    const int64_t app_id = job.hit.app_id;
    // Only this countdown's own entry goes: a cancel followed by a new warning
    // leaves a newer entry that belongs to the newer countdown.
    auto finish = [&] { deps_.pending.remove(app_id, job.cancel); };

    if (job.cancel->load()) {
        logger->info("hard-block for {} cancelled by user", job.key);
        finish();
        return;
    }
    if (!still_applies(job)) {
        if (job.hit.schedule_id) {
            logger->info("hard-block for {} skipped (schedule no longer live)", job.key);
        } else {
            logger->info("hard-block for {} skipped (limit extended or usage dropped)", job.key);
        }
        finish();
        return;
    }
    int64_t closed = deps_.close_program ? deps_.close_program(job.exe_path) : 0;
    if (closed > 0) {
        logger->info("hard-block for {}: killed {} process(es) (soft-kill)", job.key, closed);
    } else {
        logger->info("hard-block for {}: no matching process to kill (already gone?)", job.key);
    }
    finish();
    // The debounce starts only for a block that ran to its end, not for one that was cancelled or
    // skipped.
    recent_.record(job.key, deps_.monotonic_now());
    // The warning's figures, not the re-check's.
    emit(kHardBlockFiredEvent, job.hit);
}

}  // namespace quorvel::plugins
