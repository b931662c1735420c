/*
 * Keeps each program key's tracked app, and each app's seconds for one date, in memory behind a
 * mutex. Two atomic revision counters mark what is stale without taking that mutex. Every public
 * lookup first syncs against the counters, then answers from memory or takes the database lock
 * once for whatever is missing. follow_monitor_caches connects the database's change notices to
 * those counters.
 */
#include "services/app_monitor/limit_cache.h"

#include "db/changes.h"
#include "db/repo/usage.h"
#include "services/app_monitor/schedule_block.h"

namespace quorvel::services {

namespace {

// Keys of programs seen since the last change; a bound keeps a long session
// that sees many programs from growing the map without end.
constexpr size_t kMaxKeys = 512;

}  // namespace

// The revisions start at 1 and the loaded ones at 0, so the first sync always counts as a change.
// A change of apps also drops the seconds, while a usage change drops only the seconds.
void LimitCache::sync() {
    // Noted before any read: a change marked while a read runs is read next time.
    uint64_t revision = revision_.load();
    if (revision != loaded_revision_) {
        apps_.clear();
        used_.clear();
        loaded_revision_ = revision;
    }
    uint64_t usage = usage_revision_.load();
    if (usage != loaded_usage_revision_) {
        used_.clear();
        loaded_usage_revision_ = usage;
    }
}

Result<LimitCache::AppPtr> LimitCache::cached_app(const db::DbHandle& db, std::string_view key,
                                                  Guard& guard) {
    // A stored null, meaning no tracked app for the key, is answered from memory too, so an
    // untracked program is not looked up on every poll.
    if (auto it = apps_.find(key); it != apps_.end()) return it->second;
    if (!guard) guard.emplace(db->lock());
    QV_TRY(std::optional<db::App> found, find_limited_app(**guard, key));
    AppPtr app = found ? std::make_shared<const db::App>(std::move(*found)) : nullptr;
    // The map is emptied whole when it reaches 512 keys, and the new key then starts it again.
    if (apps_.size() >= kMaxKeys) apps_.clear();
    apps_.emplace(std::string(key), app);
    return app;
}

Result<int64_t> LimitCache::cached_seconds(const db::DbHandle& db, int64_t app_id,
                                           std::string_view date, Guard& guard) {
    // A stored entry for another date, such as the day before midnight, misses. It is then read
    // again and replaced.
    if (auto it = used_.find(app_id); it != used_.end() && it->second.date == date) {
        return it->second.seconds;
    }
    if (!guard) guard.emplace(db->lock());
    QV_TRY(int64_t seconds, db::tracked_seconds_for_date(**guard, app_id, date));
    used_[app_id] = Used{std::string(date), seconds};
    return seconds;
}

Result<std::optional<LimitHit>> LimitCache::evaluate(const db::DbHandle& db, std::string_view key,
                                                     std::string_view mode, std::string_view date) {
    std::lock_guard lock(mu_);
    sync();
    // One hold of the database lock for whatever must be read.
    Guard guard;
    QV_TRY(AppPtr app, cached_app(db, key, guard));
    if (!app) return std::optional<LimitHit>();
    // The lambda runs only when a limit is in force. It reuses the guard, so no second lock is
    // taken if cached_app already read the app.
    return daily_limit_verdict(key, *app, mode, date,
                               [&] { return cached_seconds(db, app->id, date, guard); });
}

Result<LimitCache::AppPtr> LimitCache::app_of(const db::DbHandle& db, std::string_view key) {
    std::lock_guard lock(mu_);
    sync();
    Guard guard;
    return cached_app(db, key, guard);
}

Result<int64_t> LimitCache::seconds_used(const db::DbHandle& db, int64_t app_id,
                                         std::string_view date) {
    std::lock_guard lock(mu_);
    sync();
    Guard guard;
    return cached_seconds(db, app_id, date, guard);
}

std::vector<db::ChangeSubscription> follow_monitor_caches(
    db::ChangeNotices& notices, std::shared_ptr<LimitCache> limits,
    std::shared_ptr<ScheduleCache> schedules) {
    using db::Change;
    std::vector<db::ChangeSubscription> subscriptions;
    if (limits) {
        subscriptions.push_back(notices.subscribe(
            Change::Apps | Change::Limits | Change::Usage, [limits](db::Changes changes) {
                // A notice that carries Apps or Limits together with Usage takes the invalidate
                // branch, and that branch also clears the seconds on the next sync.
                if (changes.has(Change::Apps) || changes.has(Change::Limits)) {
                    limits->invalidate();
                } else {
                    limits->usage_changed();
                }
            }));
    }
    if (schedules) {
        subscriptions.push_back(notices.subscribe(
            Change::Schedules, [schedules](db::Changes) { schedules->invalidate(); }));
    }
    // Following lasts only while the caller keeps these subscriptions.
    return subscriptions;
}

}  // namespace quorvel::services
