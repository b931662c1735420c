#include "plugins/app_monitor/limit_enforcer.h"

#include <exception>

#include "common/clock.h"
#include "common/log.h"
#include "common/periodic_thread.h"

namespace quorvel::plugins {

bool spawn_detached_countdown(std::function<void()> body) {
    return spawn_detached("app_monitor", "hard-block countdown", std::move(body));
}

void LimitEnforcer::emit(std::string_view event, const LimitHit& hit) const {
    // A failed emit is not retried: the next poll reports again.
    if (deps_.emit) (void)deps_.emit(event, to_json(hit));
}

void LimitEnforcer::step(const std::string& key, std::string_view date) {
    auto logger = log::get("app_monitor");
    auto soft = evaluate_daily_limit(deps_.db, key, kBlockModeSoft, date);
    if (soft && *soft) {
        const LimitHit& hit = **soft;
        logger->info("soft-block firing for {} ({}s / {}min limit)", key, hit.seconds_used,
                     hit.limit_minutes);
        emit(kSoftBlockFiredEvent, hit);
    }

    auto hard = evaluate_daily_limit(deps_.db, key, kBlockModeHard, date);
    if (!hard || !*hard) return;
    LimitHit hit = std::move(**hard);

    if (auto last = recent_.last(key); last && deps_.monotonic_now() - *last < deps_.debounce) {
        logger->debug("hard-block for {} suppressed (within {}s debounce window)", key,
                      std::chrono::duration_cast<std::chrono::seconds>(deps_.debounce).count());
        return;
    }
    if (deps_.pending.contains(hit.app_id)) return;

    logger->info("hard-block warning for {} ({}s / {}min limit)", key, hit.seconds_used,
                 hit.limit_minutes);
    CancelFlag flag = deps_.pending.insert(hit.app_id);
    emit(kHardBlockWarningEvent, hit);

    ++running_;
    auto self = shared_from_this();
    Job job{key, hit, flag};
    bool started = deps_.spawn_countdown && deps_.spawn_countdown([self, job = std::move(job)] {
        struct Done {
            LimitEnforcer& enforcer;
            ~Done() { --enforcer.running_; }
        } done{*self};
        self->run_countdown(job);
    });
    if (!started) {
        // Nothing will ever end this entry, so it must not stay: the next poll
        // warns again and tries anew.
        --running_;
        deps_.pending.remove(hit.app_id, flag);
        logger->warn("could not start the hard-block countdown for {}", key);
    }
}

void LimitEnforcer::run_countdown(const Job& job) {
    auto logger = log::get("app_monitor");
    const int64_t app_id = job.hit.app_id;
    // Only this countdown's own entry goes: a cancel followed by a new warning
    // leaves a newer entry that belongs to the newer countdown.
    auto finish = [&] { deps_.pending.remove(app_id, job.cancel); };

    if (!deps_.sleeper.sleep_for(deps_.countdown)) {
        // The program is ending; the user never got the whole warning.
        finish();
        return;
    }
    if (job.cancel->load()) {
        logger->info("hard-block for {} cancelled by user", job.key);
        finish();
        return;
    }
    auto recheck = evaluate_daily_limit(deps_.db, job.key, kBlockModeHard, today_ymd());
    if (!recheck || !*recheck) {
        logger->info("hard-block for {} skipped (limit extended or usage dropped)", job.key);
        finish();
        return;
    }
    int64_t closed = deps_.close_program ? deps_.close_program(job.key) : 0;
    if (closed > 0) {
        logger->info("hard-block for {}: killed {} process(es) (soft-kill)", job.key, closed);
    } else {
        logger->info("hard-block for {}: no matching process to kill (already gone?)", job.key);
    }
    finish();
    recent_.record(job.key, deps_.monotonic_now());
    // The warning's figures, not the re-check's.
    emit(kHardBlockFiredEvent, job.hit);
}

}  // namespace quorvel::plugins
