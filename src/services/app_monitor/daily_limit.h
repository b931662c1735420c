// The daily-limit check of a tracked app, and the record of recent hard blocks
// that keeps a closed program from being warned again at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "db/records/apps.h"
#include "services/app_monitor/limit_hit.h"

namespace quorvel::services {

inline constexpr std::string_view kBlockModeSoft = "soft";
inline constexpr std::string_view kBlockModeHard = "hard";

// The tracked app of a program key as the limit checks see it: by full path,
// then by executable name, never by display name. The caller holds the lock.
Result<std::optional<db::App>> find_limited_app(db::Connection& conn, std::string_view key);

// The daily limit plus the extension stored for `date` (a negative one counts
// as 0); 0 when the app has no limit.
int64_t effective_limit_minutes(const db::App& app, std::string_view date);

// The effective limit when the app can hit its `mode` limit on `date` (its mode
// is exactly `mode`, the day is one of its days); else 0.
int64_t limit_in_force(const db::App& app, std::string_view mode, std::string_view date);

// Whether `app`, found for `key`, is over its `mode` limit on `date`: the one
// verdict of the direct check and the cached one, which differ only in where
// the app and its seconds come from. `used()` reads the app's tracked seconds
// of `date`, and is called only when a limit is in force.
template <typename ReadUsed>
Result<std::optional<LimitHit>> daily_limit_verdict(std::string_view key, const db::App& app,
                                                    std::string_view mode, std::string_view date,
                                                    ReadUsed&& used) {
    using None = std::optional<LimitHit>;
    const int64_t limit = limit_in_force(app, mode, date);
    if (limit <= 0) return None();
    QV_TRY(int64_t seconds, used());
    if (seconds <= limit * 60) return None();
    return None(make_limit_hit(BlockKind::DailyLimit, key, app, seconds, limit));
}

// Whether the app found for `key` (full path, then executable name; never by
// display name) is over its `mode` limit on `date`. Only an app whose block mode
// is exactly `mode` can hit, so "none" never does. Holds the lock for the whole
// check.
Result<std::optional<LimitHit>> evaluate_daily_limit(const db::DbHandle& db, std::string_view key,
                                                     std::string_view mode, std::string_view date);

// When a countdown last ran the closer, per program key (monotonic instants),
// and which process was in front when the close was called for.
class HardBlockDebounce {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    struct Close {
        Instant at;
        uint32_t front_pid = 0;  // 0: none in front, or not known
    };

    // Replaces any earlier close of the key.
    void record(const std::string& key, Instant at, uint32_t front_pid = 0);
    std::optional<Close> last(const std::string& key) const;

  private:
    mutable std::mutex mu_;
    std::map<std::string, Close, std::less<>> by_key_;
};

}  // namespace quorvel::services
