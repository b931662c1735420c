#include "plugins/app_monitor/limit_enforcer.h"

#include <exception>

#include "common/clock.h"
#include "common/log.h"

namespace quorvel::plugins {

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

    Job job{key, hit, flag};
    auto started = deps_.timers == nullptr
                       ? 0
                       : deps_.timers->schedule(deps_.countdown,
                                                [self = shared_from_this(), job = std::move(job)] {
                                                    self->run_countdown(job);
                                                });
    if (started == 0) {
        // Nothing will ever end this entry, so it must not stay: the next poll
        // warns again and tries anew.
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
