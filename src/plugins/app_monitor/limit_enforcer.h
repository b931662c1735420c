// The limit step the monitor runs for the program in front on every poll, and
// the hard-block countdowns it starts: warn, wait, check again, close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/timers.h"
#include "db/database.h"
#include "plugins/app_monitor/daily_limit.h"
#include "plugins/app_monitor/limit_cache.h"
#include "plugins/app_monitor/pending_hard_kills.h"
#include "plugins/app_monitor/schedule_block.h"
#include "plugins/service.h"

namespace quorvel::plugins {

inline constexpr std::string_view kSoftBlockFiredEvent = "quorvel://soft-block-fired";
inline constexpr std::string_view kHardBlockWarningEvent = "quorvel://hard-block-warning";
inline constexpr std::string_view kHardBlockFiredEvent = "quorvel://hard-block-fired";

inline constexpr std::chrono::milliseconds kHardBlockCountdown{10000};
inline constexpr std::chrono::milliseconds kHardBlockDebounce{30000};

// Closes every process running the executable at exactly `exe_path`, as the
// foreground reader gave it (not its lower-cased key: Linux paths are
// case-sensitive, so another letter case is another program); answers how
// many ended.
using CloseProgram = std::function<int64_t(std::string_view exe_path)>;
// The monotonic clock (scripted in tests).
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;
struct LimitEnforcerDeps {
    db::DbHandle db;
    EventSink emit;
    // Runs the countdowns; none: a countdown cannot start. Must outlive them.
    Timers* timers = nullptr;
    // Must outlive every countdown.
    PendingHardKills& pending;
    CloseProgram close_program;
    MonotonicNow monotonic_now;
    // The schedules to enforce; never null.
    std::shared_ptr<ScheduleCache> schedules;
    // The tracked apps' limits the poll checks from memory; never null.
    std::shared_ptr<LimitCache> limits;
    std::chrono::milliseconds countdown = kHardBlockCountdown;
    std::chrono::milliseconds debounce = kHardBlockDebounce;
};

// Shared by the monitor and its running countdowns, so a countdown that outlives
// the monitor still has what it uses.
class LimitEnforcer : public std::enable_shared_from_this<LimitEnforcer> {
  public:
    explicit LimitEnforcer(LimitEnforcerDeps deps) : deps_(std::move(deps)) {}

    // Soft prompt on every poll over the limit; a hard warning and a countdown
    // unless one is pending or the program was closed within the debounce. A
    // live schedule naming the app warns the same way when its limit does not;
    // either way an app has one countdown at a time. `exe_path` is the
    // program's path exactly as the reader gave it, `key` its program key.
    // Runs on one thread.
    void step(const std::string& key, std::string_view exe_path, std::string_view date);

    // The programs running but not in front: while some schedule is live, each
    // program it names is warned and closed the same way, one warning and one
    // countdown per app. `list_programs` is called only while a schedule is
    // live; it gives the exact executable paths, each once, that its filter
    // asks for. `front_key` (the program in front, which `step` handles) is
    // passed over. Runs on the thread that runs `step`.
    using ProgramFilter = std::function<bool(std::string_view exe_path)>;
    using ProgramLister = std::function<std::vector<std::string>(const ProgramFilter&)>;
    void step_background(const ProgramLister& list_programs, std::string_view front_key,
                         std::string_view date);

    const HardBlockDebounce& recent_hard_blocks() const { return recent_; }

  private:
    struct Job {
        std::string key;
        std::string exe_path;  // what the closer is handed
        LimitHit hit;
        CancelFlag cancel;
        int64_t window_start = 0;  // a schedule's hit only
    };
    // The hard hit of the program now: its limit's, else a live schedule's.
    std::optional<Job> hard_hit(const std::string& key, std::string_view date);
    // Warns and starts the countdown unless the program was closed within the
    // debounce or its app has a countdown already.
    void warn_and_count_down(Job job);
    bool spared(std::string_view key, int64_t schedule_id, int64_t window_start) const;
    bool still_applies(const Job& job);
    void run_countdown(const Job& job);
    void emit(std::string_view event, const LimitHit& hit) const;

    LimitEnforcerDeps deps_;
    HardBlockDebounce recent_;
    // The last schedule warning per (program, schedule): its window and the
    // countdown's flag. A raised flag is a cancel, which spares the program for
    // the rest of that window. Touched by `step` only.
    struct ScheduleWarning {
        int64_t window_start = 0;
        CancelFlag cancel;
    };
    std::map<std::pair<std::string, int64_t>, ScheduleWarning, std::less<>> schedule_warnings_;
};

}  // namespace quorvel::plugins
