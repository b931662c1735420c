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

BlockSpared LimitEnforcer::spared_by(const BlockRule& rule) const {
    if (!rule.cancel_spares_run()) return nullptr;
    return [this, kind = rule.kind()](std::string_view key, int64_t source, int64_t run) {
        auto it = warnings_.find(std::make_tuple(std::string(key), kind, source));
        return it != warnings_.end() && it->second.run == run && it->second.cancel->load();
    };
}

std::optional<LimitEnforcer::Job> LimitEnforcer::first_close(const std::vector<BlockRule*>& rules,
                                                             const std::string& key,
                                                             bool in_front) {
    std::optional<Job> close;
    for (BlockRule* rule : rules) {
        auto hit = rule->check(key, now_, spared_by(*rule));
        if (!hit || !*hit) continue;
        RuleHit& found = **hit;
        if (found.outcome == BlockOutcome::Prompt) {
            if (!in_front) continue;
            PromptFiring firing{key, rule->kind(), found.source, found.run};
            if (!prompts_before_.contains(firing)) {
                log::get("app_monitor")
                    ->info("soft-block firing for {} ({})", key, rule->why(found.hit));
            }
            prompts_now_.insert(std::move(firing));
            emit(kSoftBlockFiredEvent, found.hit);
        } else if (!close) {
            close = Job{key, {}, std::move(found), rule, nullptr};
        }
    }
    return close;
}

void LimitEnforcer::begin_poll(std::string_view date) {
    now_ = BlockMoment{std::string(date), local_now()};
    prompts_before_ = std::move(prompts_now_);
    prompts_now_.clear();
    for (const auto& rule : deps_.rules) rule->begin_poll(now_);
    if (loaded_date_ != date) {
        load_used_up(now_.date);
        loaded_date_ = now_.date;
    }

    // Asked without the registry's lock: a rule may take the database's.
    std::vector<std::pair<CloseReason, UsedUp>> kept;
    {
        std::lock_guard lock(used_up_mu_);
        std::erase_if(used_up_, [&](const auto& entry) { return entry.second.date != date; });
        kept.assign(used_up_.begin(), used_up_.end());
    }
    std::erase_if(kept, [](const auto& entry) {
        return !entry.second.rule->run_over(std::get<2>(entry.first), entry.second.run);
    });
    if (kept.empty()) return;
    std::lock_guard lock(used_up_mu_);
    for (const auto& [reason, closed] : kept) {
        // A countdown may have written a newer close meanwhile.
        auto it = used_up_.find(reason);
        if (it != used_up_.end() && it->second == closed) {
            used_up_.erase(it);
            write_close(reason, closed, false);
        }
    }
}

void LimitEnforcer::write_close(const CloseReason& reason, const UsedUp& closed, bool keep) {
    db::LimitClose row{std::get<0>(reason), std::string(closed.rule->stored_name()),
                       std::get<2>(reason), closed.date, closed.run};
    auto done = [&] {
        auto guard = deps_.db->lock();
        return keep ? db::record_limit_close(*guard, row) : db::forget_limit_close(*guard, row);
    }();
    // What this run holds stands either way; only a restart would differ.
    if (!done) {
        log::get("app_monitor")
            ->warn("could not {} the close of app {}: {}", keep ? "store" : "forget", row.app_id,
                   done.error().display());
    }
}

void LimitEnforcer::load_used_up(const std::string& date) {
    std::lock_guard lock(used_up_mu_);
    auto rows = [&] {
        auto guard = deps_.db->lock();
        return db::limit_closes_of_day(*guard, date);
    }();
    if (!rows) {
        log::get("app_monitor")->warn("could not read today's closes: {}", rows.error().display());
        return;
    }
    for (const db::LimitClose& row : *rows) {
        // A kind no registered rule has any more is left alone.
        auto rule = std::find_if(deps_.rules.begin(), deps_.rules.end(),
                                 [&](const auto& r) { return r->stored_name() == row.kind; });
        if (rule == deps_.rules.end()) continue;
        // A close of this run is newer than any stored one.
        used_up_.try_emplace(CloseReason{row.app_id, (*rule)->kind(), row.source},
                             UsedUp{row.date, row.run, rule->get()});
    }
}

void LimitEnforcer::step(const std::string& key, std::string_view exe_path, uint32_t front_pid) {
    std::vector<BlockRule*> rules;
    for (const auto& rule : deps_.rules) rules.push_back(rule.get());
    auto found = first_close(rules, key, true);
    if (!found) return;
    found->exe_path = exe_path;
    found->front_pid = front_pid;
    enforce(std::move(*found));
}

void LimitEnforcer::step_background(platform::ProcessTable& processes, std::string_view front_key) {
    std::vector<BlockRule*> reaching;
    std::vector<BackgroundReach> reach;
    for (const auto& rule : deps_.rules) {
        if (auto r = rule->background()) {
            reaching.push_back(rule.get());
            reach.push_back(std::move(*r));
        }
    }
    // The process list is read only while it can matter.
    if (reaching.empty()) {
        scan_.reset();
        reach_.reset();
        return;
    }
    // What the rules name changed: programs seen before may be named now.
    const bool everything = reach_ != reach;
    reach_ = std::move(reach);

    std::map<std::string, Job, std::less<>> named;
    auto programs = scan_.scan(
        processes,
        [&](std::string_view exe_path) {
            std::string key = domain::program_key(exe_path);
            if (key == front_key) return false;
            auto close = first_close(reaching, key, false);
            if (!close) return false;
            close->exe_path = exe_path;
            named.insert_or_assign(std::string(exe_path), std::move(*close));
            return true;
        },
        everything, deps_.monotonic_now());
    for (const std::string& exe_path : programs) {
        auto it = named.find(exe_path);
        if (it != named.end()) enforce(std::move(it->second));
    }
}

bool LimitEnforcer::used_up(const Job& job) {
    std::lock_guard lock(used_up_mu_);
    auto it = used_up_.find(reason_of(job));
    if (it == used_up_.end()) return false;
    if (it->second.date == now_.date && it->second.run == job.hit.run) return true;
    // Extended since, another run of the schedule, another day: a new count.
    write_close(it->first, it->second, false);
    used_up_.erase(it);
    return false;
}

void LimitEnforcer::enforce(Job job) {
    auto logger = log::get("app_monitor");
    // Copied: the job moves into its countdown below.
    const std::string key = job.key;
    const LimitHit& hit = job.hit.hit;
    const BlockRule& rule = *job.rule;

    // A program closed in a run that is started again in the same run gets no
    // more time: no countdown, however soon it is back.
    job.at_once = used_up(job);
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

    if (job.at_once) {
        logger->info("hard-block for {}: closing again at once ({})", key, rule.why_again(hit));
    } else {
        logger->info("hard-block warning for {} ({})", key, rule.why(hit));
    }
    const int64_t app_id = hit.app_id;
    CancelFlag flag = deps_.pending.insert(app_id);
    job.cancel = flag;
    if (!job.at_once) {
        if (rule.cancel_spares_run()) {
            warnings_[{key, hit.kind, job.hit.source}] = SparingWarning{job.hit.run, flag};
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

void LimitEnforcer::run_countdown(const Job& job) {
    auto logger = log::get("app_monitor");
    const int64_t app_id = job.hit.hit.app_id;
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
    const BlockMoment now{today_ymd(), local_now()};
    if (!job.rule->still_holds(job.hit, now)) {
        logger->info("hard-block for {} skipped ({})", job.key, job.rule->why_not_any_more());
        finish();
        return;
    }
    // Kept before the close, which may wait seconds for the program to go: a
    // quit meanwhile must not forget it.
    {
        std::lock_guard lock(used_up_mu_);
        const CloseReason reason = reason_of(job);
        const UsedUp used{now.date, job.hit.run, job.rule};
        used_up_[reason] = used;
        write_close(reason, used, true);
    }
    int64_t closed = deps_.close_program ? deps_.close_program(job.exe_path) : 0;
    if (closed > 0) {
        logger->info("hard-block for {}: killed {} process(es) (soft-kill)", job.key, closed);
    } else {
        logger->info("hard-block for {}: no matching process to kill (already gone?)", job.key);
    }
    finish();
    recent_.record(job.key, deps_.monotonic_now(), job.front_pid);
    // Closing again found nothing: the program was gone already (the reader
    // still had its window), and there is nothing new to tell.
    if (job.at_once && closed == 0) return;
    // The figures of the poll that called for the close, not the re-check's.
    emit(kHardBlockFiredEvent, job.hit.hit);
}

}  // namespace quorvel::services
