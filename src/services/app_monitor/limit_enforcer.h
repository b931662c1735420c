// The limit step the monitor runs for the program in front on every poll, and
// the hard-block countdowns it starts: warn, wait, check again, close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/timers.h"
#include "db/database.h"
#include "platform/processes.h"
#include "services/app_monitor/daily_limit.h"
#include "services/app_monitor/limit_cache.h"
#include "services/app_monitor/pending_hard_kills.h"
#include "services/app_monitor/program_scan.h"
#include "services/app_monitor/schedule_block.h"
#include "services/service.h"

namespace quorvel::services {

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
// Whether the user is away from the computer now.
using UserAway = std::function<bool()>;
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
    // Asked as a countdown ends: a user who is away is not closed on. None:
    // never away.
    UserAway user_away = nullptr;
};

// Shared by the monitor and its running countdowns, so a countdown that outlives
// the monitor still has what it uses.
class LimitEnforcer : public std::enable_shared_from_this<LimitEnforcer> {
  public:
    explicit LimitEnforcer(LimitEnforcerDeps deps) : deps_(std::move(deps)) {}

    // Soft prompt on every poll over the limit; a hard warning and a countdown
    // unless one is pending or the program was closed within the debounce. A
    // live schedule naming the app warns the same way when its limit does not;
    // either way an app has one countdown at a time. An app closed earlier the
    // same day by the same used-up limit (not extended since) or the same run
    // of a live schedule is closed at once instead, without a warning or a
    // countdown, however soon after the last close: only the process that was
    // in front then (`front_pid`, 0 when unknown) is left alone within the
    // debounce. `exe_path` is the program's path exactly as the reader gave
    // it, `key` its program key. Runs on one thread.
    void step(const std::string& key, std::string_view exe_path, uint32_t front_pid,
              std::string_view date);

    // The programs running but not in front: while some schedule is live, each
    // program it names is warned and closed the same way, one warning and one
    // countdown per app. The process table is read only while a schedule is
    // live, and then mostly for what started since the last poll (see
    // ProgramScan). `front_key` (the program in front, which `step` handles) is
    // passed over. Runs on the thread that runs `step`.
    void step_background(platform::ProcessTable& processes, std::string_view front_key,
                         std::string_view date);
    // The background is not looked at for a while (the user is away): the next
    // look reads every process again.
    void pause_background() { scan_.reset(); }

    // Forgets the closes that no longer close a program at once: those of
    // another day, and those of a schedule that is no longer live in the same
    // run. Runs on the thread that runs `step`, once per poll.
    void forget_ended_closes(std::string_view date);

    const HardBlockDebounce& recent_hard_blocks() const { return recent_; }

  private:
    struct Job {
        std::string key;
        std::string exe_path;  // what the closer is handed
        LimitHit hit;
        CancelFlag cancel;
        int64_t window_start = 0;  // a schedule's hit only
        bool at_once = false;      // closed again, without a countdown
        uint32_t front_pid = 0;    // the process in front when it was called for
    };
    // The hard hit of the program now: its limit's, else a live schedule's.
    std::optional<Job> hard_hit(const std::string& key, std::string_view date);
    // Closes at once what was closed earlier today for the same reason;
    // otherwise warns and starts the countdown unless the program was closed
    // within the debounce. Nothing while its app has a close on the way.
    void enforce(Job job, std::string_view date);
    bool spared(std::string_view key, int64_t schedule_id, int64_t window_start) const;
    bool still_applies(const Job& job, std::string_view date);
    void run_countdown(const Job& job);
    void emit(std::string_view event, const LimitHit& hit) const;

    // What closed an app today: its limit (no schedule id) or a schedule.
    using CloseReason = std::pair<int64_t, std::optional<int64_t>>;  // app id, schedule id
    struct UsedUp {
        std::string date;
        // The effective limit then (an extension changes it), or the run of
        // the schedule (its window's start).
        int64_t figure = 0;
    };
    static CloseReason reason_of(const Job& job) { return {job.hit.app_id, job.hit.schedule_id}; }
    static int64_t figure_of(const Job& job) {
        return job.hit.schedule_id ? job.window_start : job.hit.limit_minutes;
    }
    // Whether the job's app was closed today for the same reason and figure;
    // a close that no longer matches is forgotten.
    bool used_up(const Job& job, std::string_view date);

    LimitEnforcerDeps deps_;
    HardBlockDebounce recent_;
    // Written by the countdowns, read by the poll.
    std::mutex used_up_mu_;
    std::map<CloseReason, UsedUp> used_up_;
    ProgramScan scan_;
    // What the live schedules were at the last background look: another list,
    // run or set of tracked apps means every process is looked at again.
    struct LiveState {
        ScheduleCache::List list;
        std::vector<std::pair<int64_t, int64_t>> windows;  // schedule id, window start
        uint64_t apps_revision = 0;
        bool operator==(const LiveState&) const = default;
    };
    std::optional<LiveState> live_state_;
    // The last schedule warning per (program, schedule): its window and the
    // countdown's flag. A raised flag is a cancel, which spares the program for
    // the rest of that window. Touched by `step` only.
    struct ScheduleWarning {
        int64_t window_start = 0;
        CancelFlag cancel;
    };
    std::map<std::pair<std::string, int64_t>, ScheduleWarning, std::less<>> schedule_warnings_;
};

}  // namespace quorvel::services
