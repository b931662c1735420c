/*
 * Turns the stored schedules into a block rule. ScheduleCache rereads the list only when its
 * revision counter has moved. live_schedules keeps the schedules that are live now and name an
 * app, each with its window's start. ScheduleRule reads that once per poll in begin_poll and
 * answers every check from it, with the schedule id as the source and the window start as the run.
 * schedule_still_applies checks one schedule again as a countdown ends.
 */
#include "services/app_monitor/schedule_block.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/repo/schedules.h"

namespace quorvel::services {

// The cache's lock is held across the read, so the database's lock is taken inside it and two
// callers never read the list at the same time.
Result<ScheduleCache::List> ScheduleCache::get(const db::DbHandle& db) {
    std::lock_guard lock(mu_);
    // Noted before the read: a change made while it runs is read next time.
    uint64_t revision = revision_.load();
    if (revision == loaded_revision_) return schedules_;
    auto guard = db->lock();
    // A failed read returns before loaded_revision_ moves, so the next call reads again.
    QV_TRY(std::vector<db::Schedule> list, db::list_schedules(*guard));
    schedules_ = std::make_shared<const std::vector<db::Schedule>>(std::move(list));
    loaded_revision_ = revision;
    return schedules_;
}

// Minutes counted from the day number that days_from_civil gives: day 19000 with start_minutes 540
// gives 19000 * 1440 + 540 = 27360540, the value that names that window of the schedule.
int64_t window_start_of(const db::Schedule& schedule, CivilDate day) {
    return days_from_civil(day) * 1440 + schedule.start_minutes;
}

namespace {

bool names_app(const db::Schedule& schedule, int64_t app_id) {
    auto ids = db::schedule_app_ids(schedule);
    return std::find(ids.begin(), ids.end(), app_id) != ids.end();
}

}  // namespace

// out.list keeps the shared list alive, so the schedule pointers in out.live stay valid as long as
// the result does, even after the cache loads a newer list.
Result<LiveSchedules> live_schedules(const db::DbHandle& db, ScheduleCache& schedules,
                                     const LocalDateTime& at) {
    LiveSchedules out;
    QV_TRY(out.list, schedules.get(db));
    for (const db::Schedule& s : *out.list) {
        auto day = db::live_window_day(s, at);
        // A schedule that names no app is left out, so it adds nothing to the background reach.
        if (day && !db::schedule_app_ids(s).empty()) {
            out.live.push_back({&s, window_start_of(s, *day)});
        }
    }
    return out;
}

Result<std::optional<ScheduleHit>> evaluate_schedules(const db::DbHandle& db,
                                                      const LiveSchedules& live, LimitCache& limits,
                                                      std::string_view key, std::string_view date,
                                                      const ScheduleSpared& spared) {
    using None = std::optional<ScheduleHit>;
    if (live.live.empty()) return None();
    QV_TRY(LimitCache::AppPtr app, limits.app_of(db, key));
    if (!app) return None();
    for (const LiveSchedules::Entry& l : live.live) {
        if (!names_app(*l.schedule, app->id)) continue;
        // A spared window is passed over; a later live schedule that names the same app can still
        // hit.
        if (spared && spared(key, l.schedule->id, l.window_start)) continue;
        QV_TRY(int64_t used, limits.seconds_used(db, app->id, date));
        LimitHit hit = make_limit_hit(BlockKind::Schedule, key, *app, used,
                                      effective_limit_minutes(*app, date));
        hit.schedule_id = l.schedule->id;
        hit.schedule_name = l.schedule->name;
        return None(ScheduleHit{std::move(hit), l.window_start});
    }
    return None();
}

Result<bool> schedule_still_applies(const db::DbHandle& db, ScheduleCache& schedules,
                                    int64_t schedule_id, int64_t app_id, int64_t window_start,
                                    const LocalDateTime& at) {
    QV_TRY(ScheduleCache::List list, schedules.get(db));
    for (const db::Schedule& s : *list) {
        if (s.id != schedule_id) continue;
        auto day = db::live_window_day(s, at);
        // The same id with another window start is a later window, so a countdown from the earlier
        // one does not carry into it; a schedule gone from the list gives false.
        return day && window_start_of(s, *day) == window_start && names_app(s, app_id);
    }
    return false;
}

namespace {

// A live schedule closes the apps it names, in front or not.
class ScheduleRule final : public BlockRule {
  public:
    explicit ScheduleRule(const BlockRuleDeps& deps)
        : db_(deps.db), limits_(deps.limits), schedules_(deps.schedules) {}

    BlockKind kind() const override { return BlockKind::Schedule; }
    std::string_view stored_name() const override { return "schedule"; }

    // Every check of the poll, a process list's worth of them, asks the same list.
    void begin_poll(const BlockMoment& now) override {
        // A failed read stays in live_: checks then find nothing, background reaches nothing, and
        // run_over keeps every close until a later poll reads the list.
        live_ = live_schedules(db_, *schedules_, now.at);
    }

    Result<std::optional<RuleHit>> check(std::string_view key, const BlockMoment& now,
                                         const BlockSpared& spared) override {
        using None = std::optional<RuleHit>;
        if (!live_) return None();
        QV_TRY(auto found, evaluate_schedules(db_, *live_, *limits_, key, now.date, spared));
        if (!found) return None();
        const int64_t id = found->hit.schedule_id.value_or(0);
        return None(RuleHit{std::move(found->hit), BlockOutcome::Close, id, found->window_start});
    }

    // A cancelled warning spares the app for the rest of that window.
    bool cancel_spares_run() const override { return true; }

    std::optional<BackgroundReach> background() const override {
        if (!live_ || live_->live.empty()) return std::nullopt;
        // Which app a path is may change too.
        BackgroundReach reach{live_->list, {static_cast<int64_t>(limits_->apps_revision())}};
        for (const LiveSchedules::Entry& l : live_->live) {
            reach.figures.push_back(l.schedule->id);
            reach.figures.push_back(l.window_start);
        }
        return reach;
    }

    bool run_over(int64_t source, int64_t run) const override {
        // Unread: a close is kept until the list can tell.
        if (!live_) return false;
        // The close is over once no live window has its schedule id and start.
        return std::none_of(live_->live.begin(), live_->live.end(), [&](const auto& l) {
            return l.schedule->id == source && l.window_start == run;
        });
    }

    bool still_holds(const RuleHit& hit, const BlockMoment& now) const override {
        auto live =
            schedule_still_applies(db_, *schedules_, hit.source, hit.hit.app_id, hit.run, now.at);
        // A failed read counts as not holding, so the countdown is skipped rather than closing.
        return live && *live;
    }

    std::string why(const LimitHit& hit) const override {
        return fmt::format("schedule #{} '{}' is live", hit.schedule_id.value_or(0),
                           hit.schedule_name.value_or(""));
    }
    std::string why_again(const LimitHit& hit) const override {
        return fmt::format("schedule #{} '{}' is still live", hit.schedule_id.value_or(0),
                           hit.schedule_name.value_or(""));
    }
    std::string_view why_not_any_more() const override { return "schedule no longer live"; }

  private:
    db::DbHandle db_;
    std::shared_ptr<LimitCache> limits_;
    std::shared_ptr<ScheduleCache> schedules_;
    // Read by begin_poll; the poll's thread only.
    Result<LiveSchedules> live_ = LiveSchedules{};
};

}  // namespace

std::unique_ptr<BlockRule> make_schedule_rule(const BlockRuleDeps& deps) {
    return std::make_unique<ScheduleRule>(deps);
}

}  // namespace quorvel::services
