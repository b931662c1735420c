// Commands dispatched beside a real monitor over the same database: a poll
// after a command shows whether the monitor's in-memory limits followed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "services/app_monitor/app_monitor.h"
#include "support/clock.h"
#include "support/dispatch.h"
#include "support/game.h"

namespace quorvel::test {

// The game is in front; the day is 2025-03-10 (UTC).
class MonitoredLimitsTest : public DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        clock_.set("2025-03-10T12:00:00Z");
        platform_.foreground->current = platform::ForegroundSample{kGame, "Game", "game", 42};
        services::AppMonitorDeps deps{
            .service = {db_, platform_.facilities, sleeper_,
                        [this](std::string_view event, const Json&) {
                            if (event == services::kSoftBlockFiredEvent) ++prompts_;
                            return true;
                        }},
            .pending_hard_kills = services_.pending_hard_kills,
            .close_program = [](std::string_view) { return int64_t{0}; },
            .own_exe_path = std::nullopt,
            .limits = services_.limits,
        };
        monitor_ = std::make_unique<services::AppMonitor>(std::move(deps));
    }
    void TearDown() override {
        monitor_.reset();
        DispatchTest::TearDown();
    }

    // Whether one poll prompts the user to take a break.
    bool poll_prompts() {
        prompts_ = 0;
        monitor_->tick();
        return prompts_.load() > 0;
    }

    ScopedTz tz_{"UTC"};
    FakeClock clock_;
    Sleeper sleeper_{0.001};
    std::atomic<int> prompts_{0};
    std::unique_ptr<services::AppMonitor> monitor_;
};

}  // namespace quorvel::test
