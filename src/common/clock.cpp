/*
 * Supplies the program's current time through one replaceable Clock. A test installs its own with
 * set_clock; otherwise the system clock answers, and every other function here reads through
 * clock(). The atomic pointer, stored with release and loaded with acquire, lets the clock be
 * swapped while other threads read it.
 */
#include "common/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quorvel {

namespace {

class SystemClock final : public Clock {
  public:
    UtcTime now_utc() override {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        int64_t secs = ns / 1000000000;
        int64_t frac = ns % 1000000000;
        // Before 1970 the count is negative, and C++ division truncates toward zero: -1.5 s gives
        // secs -1 and frac -500000000, which this corrects to secs -2 and frac 500000000.
        if (frac < 0) {
            frac += 1000000000;
            --secs;
        }
        return {secs, static_cast<uint32_t>(frac)};
    }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& clock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c != nullptr ? *c : g_system_clock;
}

void set_clock(Clock* c) {
    g_clock.store(c, std::memory_order_release);
}

UtcTime now_utc() {
    return clock().now_utc();
}
int64_t unix_now() {
    return now_utc().seconds;
}
uint64_t unix_seconds_now() {
    int64_t now = unix_now();
    return now < 0 ? 0 : static_cast<uint64_t>(now);
}
uint64_t unix_ms_now() {
    UtcTime now = now_utc();
    if (now.seconds < 0) return 0;
    // The nanoseconds are truncated, not rounded: 999999999 ns adds 999 ms.
    return static_cast<uint64_t>(now.seconds) * 1000 + now.nanos / 1'000'000;
}
int64_t unix_now_ms() {
    return static_cast<int64_t>(unix_ms_now());
}
std::string now_rfc3339() {
    return format_rfc3339(now_utc(), OffsetStyle::Stored);
}

LocalDateTime local_now() {
    auto local = to_local(now_utc());
    if (!local) {
        std::fputs("fatal: the local time cannot be represented\n", stderr);
        std::abort();
    }
    return *local;
}

std::string today_ymd() {
    return format_ymd(local_now().date);
}

}  // namespace quorvel
