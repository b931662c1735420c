// The tracked apps as the limit step sees them, kept in memory per program key
// with the seconds they used today, so that a poll that writes nothing reads no
// table. Read again only after a change was marked.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/database.h"
#include "db/records/apps.h"
#include "services/app_monitor/daily_limit.h"

namespace quorvel::db {
class ChangeNotices;
class ChangeSubscription;
}  // namespace quorvel::db

namespace quorvel::services {

class LimitCache {
  public:
    using AppPtr = std::shared_ptr<const db::App>;

    // Called after every change of the tracked apps (added, removed, healed,
    // their limits, days, block modes and extensions); the next look reads them again.
    void invalidate() { revision_.fetch_add(1); }
    // Called after usage was written: the seconds used are read again.
    void usage_changed() { usage_revision_.fetch_add(1); }
    // Moves on with every invalidate(): a change of which app a path may be.
    uint64_t apps_revision() const { return revision_.load(); }

    // What `evaluate_daily_limit` answers, from memory while nothing changed.
    // Takes the database lock only to read, so callers must not hold it.
    Result<std::optional<LimitHit>> evaluate(const db::DbHandle& db, std::string_view key,
                                             std::string_view mode, std::string_view date);
    // The tracked app of `key` as `find_limited_app` finds it; null for none.
    Result<AppPtr> app_of(const db::DbHandle& db, std::string_view key);
    // The app's tracked seconds of `date`.
    Result<int64_t> seconds_used(const db::DbHandle& db, int64_t app_id, std::string_view date);

  private:
    using Guard = std::optional<db::SharedConnection::Guard>;
    // Drops what a marked change made stale. Holds `mu_`.
    void sync();
    // From memory, else read through `guard`, which takes the database lock on the
    // first read and keeps it for the caller's next one. Hold `mu_`.
    Result<AppPtr> cached_app(const db::DbHandle& db, std::string_view key, Guard& guard);
    Result<int64_t> cached_seconds(const db::DbHandle& db, int64_t app_id, std::string_view date,
                                   Guard& guard);

    std::atomic<uint64_t> revision_{1};
    std::atomic<uint64_t> usage_revision_{1};
    std::mutex mu_;
    uint64_t loaded_revision_ = 0;
    uint64_t loaded_usage_revision_ = 0;
    std::map<std::string, AppPtr, std::less<>> apps_;
    struct Used {
        std::string date;
        int64_t seconds = 0;
    };
    std::map<int64_t, Used> used_;
};

class ScheduleCache;

// The monitor's caches marked stale by the database's change notices, so no
// writer has to remember them; a null cache is left out. The subscriptions end them.
std::vector<db::ChangeSubscription> follow_monitor_caches(db::ChangeNotices& notices,
                                                          std::shared_ptr<LimitCache> limits,
                                                          std::shared_ptr<ScheduleCache> schedules);

}  // namespace quorvel::services
