// A settable clock and a scoped time zone for tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"

namespace quorvel::test {

// Stands still at a set instant until moved; installed for its lifetime.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(UtcTime start = {1700000000, 0}) : now_(start) { set_clock(this); }
    ~FakeClock() override { set_clock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    UtcTime now_utc() override {
        std::lock_guard lock(mu_);
        return now_;
    }
    void set(UtcTime t) {
        std::lock_guard lock(mu_);
        now_ = t;
    }
    // Sets the clock from RFC 3339 text; aborts the test run on bad text.
    void set(const std::string& rfc3339) {
        auto t = parse_rfc3339(rfc3339);
        if (!t) std::abort();
        set(*t);
    }
    void advance_seconds(int64_t s) {
        std::lock_guard lock(mu_);
        now_.seconds += s;
    }

  private:
    std::mutex mu_;
    UtcTime now_;
};

// Sets TZ for its lifetime, then restores the previous value.
class ScopedTz {
  public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace quorvel::test
