// Schedules as the monitor enforces them: while a schedule is live, the apps it
// names are closed like an app whose hard limit is used up, in front or not.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "db/database.h"
#include "db/records/schedules.h"
#include "services/app_monitor/block_rule.h"
#include "services/app_monitor/daily_limit.h"
#include "services/app_monitor/limit_cache.h"

namespace quorvel::services {

// The stored schedules, read once and again only after a change was marked, so
// the monitor's poll does not read the table every two seconds.
class ScheduleCache {
  public:
    using List = std::shared_ptr<const std::vector<db::Schedule>>;

    // Called after every change of the table; the next `get` reads it again.
    void invalidate() { revision_.fetch_add(1); }

    // Takes the database lock only to read a changed table, so callers must not
    // hold it. A failed read keeps the stale mark and is tried again next time.
    Result<List> get(const db::DbHandle& db);

  private:
    std::atomic<uint64_t> revision_{1};
    std::mutex mu_;
    uint64_t loaded_revision_ = 0;
    List schedules_ = std::make_shared<const std::vector<db::Schedule>>();
};

// One window of one schedule: the local day it began on as a day number, times
// 1440, plus its start minute. Tells this evening's window from tomorrow's.
int64_t window_start_of(const db::Schedule& schedule, CivilDate day);

struct ScheduleHit {
    LimitHit hit;  // with schedule_id and schedule_name
    int64_t window_start = 0;
};

// Whether the user spared this program from this window of this schedule.
using ScheduleSpared = BlockSpared;

// The schedules live at one moment that name some app, in table order, each
// with its live window's start.
struct LiveSchedules {
    struct Entry {
        const db::Schedule* schedule;
        int64_t window_start;
    };
    ScheduleCache::List list;  // keeps the entries' schedules alive
    std::vector<Entry> live;
};
Result<LiveSchedules> live_schedules(const db::DbHandle& db, ScheduleCache& schedules,
                                     const LocalDateTime& at);

// The first of `live` that names the tracked app of `key` (found as the limit
// check finds it) and is not spared. Looks up the app and its seconds of
// `date` (through `limits`) only when some schedule is live.
Result<std::optional<ScheduleHit>> evaluate_schedules(const db::DbHandle& db,
                                                      const LiveSchedules& live, LimitCache& limits,
                                                      std::string_view key, std::string_view date,
                                                      const ScheduleSpared& spared);

// At the end of a countdown: the schedule is still live in the same window and
// still names the app.
Result<bool> schedule_still_applies(const db::DbHandle& db, ScheduleCache& schedules,
                                    int64_t schedule_id, int64_t app_id, int64_t window_start,
                                    const LocalDateTime& at);

}  // namespace quorvel::services
