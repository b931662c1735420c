// The foreground monitor: every poll it samples the program in front, credits
// its whole seconds for the local day, asks the block rules about it, closes
// what a rule reaches wherever it runs, and tells the page when another
// program comes to the front and how today stands. While the user is away from
// the computer nothing is in front: no time is counted and nothing is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/periodic_thread.h"
#include "db/changes.h"
#include "domain/foreground/latest_foreground.h"
#include "domain/foreground/program_key.h"
#include "services/app_monitor/limit_cache.h"
#include "services/app_monitor/limit_enforcer.h"
#include "services/app_monitor/pending_hard_kills.h"
#include "services/app_monitor/schedule_block.h"
#include "services/service.h"

namespace quorvel::services {

inline constexpr std::string_view kForegroundChangedEvent = "quorvel://foreground-changed";
inline constexpr std::string_view kUsageTickEvent = "quorvel://usage-tick";

inline constexpr std::chrono::milliseconds kMonitorPollPeriod{2000};
// Gathered seconds are written once at least this many have gathered (and on
// every switch).
inline constexpr int64_t kFlushSeconds = 5;

struct AppMonitorDeps {
    // The foreground reader is `service.platform.foreground` (null: nothing is
    // ever in front); while `service.platform.presence` tells that the user is
    // away, nothing is in front either (null: the user is always there).
    ServiceDeps service;
    // Shared with the cancel command; must outlive every countdown.
    PendingHardKills& pending_hard_kills;
    CloseProgram close_program;
    // Polls with this program's own window in front count as nothing in front
    // (its executable's path in lower case; none: it cannot be told).
    std::optional<std::string> own_exe_path;
    std::chrono::milliseconds poll_period = kMonitorPollPeriod;
    std::chrono::milliseconds countdown = kHardBlockCountdown;
    std::chrono::milliseconds debounce = kHardBlockDebounce;
    MonotonicNow monotonic_now = [] { return std::chrono::steady_clock::now(); };
    // Runs the hard-block countdowns; must outlive them.
    Timers* timers = nullptr;
    // Where each poll leaves its sample for the address-bar reader; null: nowhere.
    std::shared_ptr<domain::LatestForeground> latest_foreground = nullptr;
    // The schedules it enforces and the tracked apps' limits, kept by whoever
    // follows the database's change notices for them (follow_monitor_caches);
    // null: the monitor keeps and follows its own.
    std::shared_ptr<ScheduleCache> schedules = nullptr;
    std::shared_ptr<LimitCache> limits = nullptr;
};

class AppMonitor final : public Service {
  public:
    explicit AppMonitor(AppMonitorDeps deps);
    ~AppMonitor() override;
    AppMonitor(const AppMonitor&) = delete;
    AppMonitor& operator=(const AppMonitor&) = delete;

    std::string_view name() const override { return "app_monitor"; }
    // Starts the "quorvel-app-monitor" thread; the time count starts now.
    Result<void> start() override;
    // Joins the thread and credits the seconds gathered so far. Waiting
    // countdowns go on and finish by themselves.
    void stop() override;

    // One poll.
    void tick();
    // Polls run since construction (foreground-changed is sent only on a change).
    uint64_t polls() const { return polls_.load(); }

    const HardBlockDebounce& recent_hard_blocks() const { return enforcer_->recent_hard_blocks(); }

  private:
    struct Current {
        std::string key;
        std::string name;
    };
    void credit(const Current& program, int64_t seconds, std::string_view date);
    void emit(std::string_view event, const Json& payload) const;
    // Notes whether the user is away, logging each change once.
    void note_presence(platform::Absence absence);

    // Makes the caches the deps left out; the subscriptions that keep them.
    static std::vector<db::ChangeSubscription> own_caches(AppMonitorDeps& deps);

    AppMonitorDeps deps_;
    std::vector<db::ChangeSubscription> own_caches_;
    std::shared_ptr<LimitEnforcer> enforcer_;

    // The poll's state; tick() runs on one thread at a time.
    std::mutex poll_mu_;
    std::optional<Current> current_;
    std::chrono::steady_clock::time_point last_flush_;
    domain::ProgramKeys keys_;
    bool away_ = false;
    std::atomic<uint64_t> polls_{0};

    PeriodicThread thread_;
};

}  // namespace quorvel::services
