#include "services/app_monitor/limit_enforcer.h"

#include <algorithm>
#include <exception>

#include "common/clock.h"
#include "common/log.h"
#include "domain/foreground/program_key.h"

namespace quorvel::services {

void LimitEnforcer::emit(std::string_view event, const LimitHit& hit) const {
    // A failed emit is not retried: the next poll reports again.
    if (deps_.emit) (void)deps_.emit(event, to_json(hit));
}

void LimitEnforcer::step(const std::string& key, std::string_view exe_path, uint32_t front_pid,
                         std::string_view date) {
    auto logger = log::get("app_monitor");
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
    found->front_pid = front_pid;
    enforce(std::move(*found), date);
}

void LimitEnforcer::step_background(platform::ProcessTable& processes, std::string_view front_key,
                                    std::string_view date) {
    if (!deps_.schedules) return;
    auto live = live_schedules(deps_.db, *deps_.schedules, local_now());
    // The process list is read only while it can matter.
    if (!live || live->live.empty()) {
        scan_.reset();
        live_state_.reset();
        return;
    }
    LiveState state{live->list, {}, deps_.limits->apps_revision()};
    for (const LiveSchedules::Entry& l : live->live) {
        state.windows.emplace_back(l.schedule->id, l.window_start);
    }
    // What the schedules name changed: programs seen before may be named now.
    const bool everything = live_state_ != state;
    live_state_ = std::move(state);

    auto is_spared = [this](std::string_view k, int64_t id, int64_t window) {
        return spared(k, id, window);
    };
    std::map<std::string, Job, std::less<>> named;
    auto programs = scan_.scan(
        processes,
        [&](std::string_view exe_path) {
            std::string key = domain::program_key(exe_path);
            if (key == front_key) return false;
            auto schedule =
                evaluate_schedules(deps_.db, *live, *deps_.limits, key, date, is_spared);
            if (!schedule || !*schedule) return false;
            named.insert_or_assign(std::string(exe_path), Job{std::move(key), std::string(exe_path),
                                                              std::move((*schedule)->hit), nullptr,
                                                              (*schedule)->window_start});
            return true;
        },
        everything, deps_.monotonic_now());
    for (const std::string& exe_path : programs) {
        auto it = named.find(exe_path);
        if (it != named.end()) enforce(std::move(it->second), date);
    }
}

bool LimitEnforcer::used_up(const Job& job, std::string_view date) {
    std::lock_guard lock(used_up_mu_);
    auto it = used_up_.find(reason_of(job));
    if (it == used_up_.end()) return false;
    if (it->second.date == date && it->second.figure == figure_of(job)) return true;
    // Extended since, another run of the schedule, another day: a new count.
    used_up_.erase(it);
    return false;
}

void LimitEnforcer::forget_ended_closes(std::string_view date) {
    bool schedules = false;
    {
        std::lock_guard lock(used_up_mu_);
        std::erase_if(used_up_, [&](const auto& entry) { return entry.second.date != date; });
        for (const auto& [reason, closed] : used_up_) schedules = schedules || reason.second;
    }
    if (!schedules || !deps_.schedules) return;
    // Read without the registry's lock: it may take the database's.
    auto live = live_schedules(deps_.db, *deps_.schedules, local_now());
    if (!live) return;
    std::lock_guard lock(used_up_mu_);
    std::erase_if(used_up_, [&](const auto& entry) {
        const auto& [reason, closed] = entry;
        if (!reason.second) return false;
        return std::none_of(live->live.begin(), live->live.end(), [&](const auto& l) {
            return l.schedule->id == *reason.second && l.window_start == closed.figure;
        });
    });
}

void LimitEnforcer::enforce(Job job, std::string_view date) {
    auto logger = log::get("app_monitor");
    // Copied: the job moves into its countdown below.
    const std::string key = job.key;
    const LimitHit& hit = job.hit;

    // A program its used-up limit closed that is started again gets no more
    // time: no countdown, however soon it is back.
    job.at_once = used_up(job, date);
    if (auto last = recent_.last(key); last && deps_.monotonic_now() - last->at < deps_.debounce) {
        // Within the debounce only the process the last close was called for is
        // left alone: it is still closing, or its window is still reported.
        // Another one is the program started again.
        const bool started_again =
            job.at_once && (job.front_pid == 0 || job.front_pid != last->front_pid);
        if (!started_again) {
            logger->debug("hard-block for {} suppressed (within {}s debounce window)", key,
                          std::chrono::duration_cast<std::chrono::seconds>(deps_.debounce).count());
            return;
        }
    }
    // A countdown, or a close, is on its way already.
    if (deps_.pending.contains(hit.app_id)) return;

    if (job.at_once && hit.schedule_id) {
        logger->info("hard-block for {}: closing again at once (schedule #{} '{}' is still live)",
                     key, *hit.schedule_id, hit.schedule_name.value_or(""));
    } else if (job.at_once) {
        logger->info("hard-block for {}: closing again at once ({}s / {}min limit, used up today)",
                     key, hit.seconds_used, hit.limit_minutes);
    } else if (hit.schedule_id) {
        logger->info("hard-block warning for {} (schedule #{} '{}' is live)", key, *hit.schedule_id,
                     hit.schedule_name.value_or(""));
    } else {
        logger->info("hard-block warning for {} ({}s / {}min limit)", key, hit.seconds_used,
                     hit.limit_minutes);
    }
    const int64_t app_id = hit.app_id;
    CancelFlag flag = deps_.pending.insert(app_id);
    job.cancel = flag;
    if (!job.at_once) {
        if (hit.schedule_id) {
            schedule_warnings_[{key, *hit.schedule_id}] = ScheduleWarning{job.window_start, flag};
        }
        emit(kHardBlockWarningEvent, hit);
    }

    const auto delay = job.at_once ? std::chrono::milliseconds(0) : deps_.countdown;
    auto started =
        deps_.timers == nullptr
            ? 0
            : deps_.timers->schedule(delay, [self = shared_from_this(), job = std::move(job)] {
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
    if (limit && *limit) return Job{key, {}, std::move(**limit), nullptr, 0};
    if (!deps_.schedules) return std::nullopt;
    auto schedule = evaluate_schedules(
        deps_.db, *deps_.schedules, *deps_.limits, key, local_now(), date,
        [this](std::string_view k, int64_t id, int64_t window) { return spared(k, id, window); });
    if (!schedule || !*schedule) return std::nullopt;
    return Job{key, {}, std::move((*schedule)->hit), nullptr, (*schedule)->window_start};
}

bool LimitEnforcer::spared(std::string_view key, int64_t schedule_id, int64_t window_start) const {
    auto it = schedule_warnings_.find(std::make_pair(std::string(key), schedule_id));
    return it != schedule_warnings_.end() && it->second.window_start == window_start &&
           it->second.cancel->load();
}

bool LimitEnforcer::still_applies(const Job& job, std::string_view date) {
    if (job.hit.schedule_id) {
        auto live = schedule_still_applies(deps_.db, *deps_.schedules, *job.hit.schedule_id,
                                           job.hit.app_id, job.window_start, local_now());
        return live && *live;
    }
    auto recheck = evaluate_daily_limit(deps_.db, job.key, kBlockModeHard, date);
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
    // Nobody is there to see the program go; the first poll after the user is
    // back warns afresh, since the entry is gone by then.
    if (deps_.user_away && deps_.user_away()) {
        logger->info("hard-block for {} skipped (user away)", job.key);
        finish();
        return;
    }
    const std::string today = today_ymd();
    if (!still_applies(job, today)) {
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
    {
        std::lock_guard lock(used_up_mu_);
        used_up_[reason_of(job)] = UsedUp{today, figure_of(job)};
    }
    finish();
    recent_.record(job.key, deps_.monotonic_now(), job.front_pid);
    // Closing again found nothing: the program was gone already (the reader
    // still had its window), and there is nothing new to tell.
    if (job.at_once && closed == 0) return;
    // The figures of the poll that called for the close, not the re-check's.
    emit(kHardBlockFiredEvent, job.hit);
}

}  // namespace quorvel::services
