// The limit step the monitor runs for the program in front on every poll, and
// the hard-block countdowns it starts: warn, wait, check again, close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/timers.h"
#include "db/database.h"
#include "plugins/app_monitor/daily_limit.h"
#include "plugins/app_monitor/pending_hard_kills.h"
#include "plugins/service.h"

namespace quorvel::plugins {

inline constexpr std::string_view kSoftBlockFiredEvent = "quorvel://soft-block-fired";
inline constexpr std::string_view kHardBlockWarningEvent = "quorvel://hard-block-warning";
inline constexpr std::string_view kHardBlockFiredEvent = "quorvel://hard-block-fired";

inline constexpr std::chrono::milliseconds kHardBlockCountdown{10000};
inline constexpr std::chrono::milliseconds kHardBlockDebounce{30000};

// Closes every process running the executable at a lower-cased path; answers
// how many ended.
using CloseProgram = std::function<int64_t(std::string_view path)>;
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
    std::chrono::milliseconds countdown = kHardBlockCountdown;
    std::chrono::milliseconds debounce = kHardBlockDebounce;
};

// Shared by the monitor and its running countdowns, so a countdown that outlives
// the monitor still has what it uses.
class LimitEnforcer : public std::enable_shared_from_this<LimitEnforcer> {
  public:
    explicit LimitEnforcer(LimitEnforcerDeps deps) : deps_(std::move(deps)) {}

    // Soft prompt on every poll over the limit; a hard warning and a countdown
    // unless one is pending or the program was closed within the debounce.
    void step(const std::string& key, std::string_view date);

    const HardBlockDebounce& recent_hard_blocks() const { return recent_; }

  private:
    struct Job {
        std::string key;
        LimitHit hit;
        CancelFlag cancel;
    };
    void run_countdown(const Job& job);
    void emit(std::string_view event, const LimitHit& hit) const;

    LimitEnforcerDeps deps_;
    HardBlockDebounce recent_;
};

}  // namespace quorvel::plugins
