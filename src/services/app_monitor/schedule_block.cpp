#include "services/app_monitor/schedule_block.h"

#include <algorithm>

#include "db/repo/schedules.h"

namespace quorvel::services {

Result<ScheduleCache::List> ScheduleCache::get(const db::DbHandle& db) {
    std::lock_guard lock(mu_);
    // Noted before the read: a change made while it runs is read next time.
    uint64_t revision = revision_.load();
    if (revision == loaded_revision_) return schedules_;
    auto guard = db->lock();
    QV_TRY(std::vector<db::Schedule> list, db::list_schedules(*guard));
    schedules_ = std::make_shared<const std::vector<db::Schedule>>(std::move(list));
    loaded_revision_ = revision;
    return schedules_;
}

int64_t window_start_of(const db::Schedule& schedule, CivilDate day) {
    return days_from_civil(day) * 1440 + schedule.start_minutes;
}

namespace {

bool names_app(const db::Schedule& schedule, int64_t app_id) {
    auto ids = db::schedule_app_ids(schedule);
    return std::find(ids.begin(), ids.end(), app_id) != ids.end();
}

}  // namespace

Result<LiveSchedules> live_schedules(const db::DbHandle& db, ScheduleCache& schedules,
                                     const LocalDateTime& at) {
    LiveSchedules out;
    QV_TRY(out.list, schedules.get(db));
    for (const db::Schedule& s : *out.list) {
        auto day = db::live_window_day(s, at);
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
        if (spared && spared(key, l.schedule->id, l.window_start)) continue;
        QV_TRY(int64_t used, limits.seconds_used(db, app->id, date));
        LimitHit hit = make_limit_hit(key, *app, used, effective_limit_minutes(*app, date));
        hit.schedule_id = l.schedule->id;
        hit.schedule_name = l.schedule->name;
        return None(ScheduleHit{std::move(hit), l.window_start});
    }
    return None();
}

Result<std::optional<ScheduleHit>> evaluate_schedules(const db::DbHandle& db,
                                                      ScheduleCache& schedules, LimitCache& limits,
                                                      std::string_view key, const LocalDateTime& at,
                                                      std::string_view date,
                                                      const ScheduleSpared& spared) {
    QV_TRY(LiveSchedules live, live_schedules(db, schedules, at));
    return evaluate_schedules(db, live, limits, key, date, spared);
}

Result<bool> schedule_still_applies(const db::DbHandle& db, ScheduleCache& schedules,
                                    int64_t schedule_id, int64_t app_id, int64_t window_start,
                                    const LocalDateTime& at) {
    QV_TRY(ScheduleCache::List list, schedules.get(db));
    for (const db::Schedule& s : *list) {
        if (s.id != schedule_id) continue;
        auto day = db::live_window_day(s, at);
        return day && window_start_of(s, *day) == window_start && names_app(s, app_id);
    }
    return false;
}

}  // namespace quorvel::services
