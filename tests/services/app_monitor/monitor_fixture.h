// A monitor on a real database file, with a scripted foreground window, wall
// clock and monotonic clock, a recording event sink and a recording closer
// (fake unless a test hands it the real one).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/periodic_thread.h"
#include "db/changes.h"
#include "domain/process_blocker/process_closer.h"
#include "platform/processes.h"
#include "services/app_monitor/app_monitor.h"
#include "services/app_monitor/limit_enforcer.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/fake_platform.h"
#include "support/game.h"
#include "support/manual_timers.h"
#include "support/wait.h"

namespace quorvel::test {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class EventRecorder {
  public:
    services::EventSink sink() {
        return [this](std::string_view name, const Json& payload) {
            std::lock_guard lock(mu_);
            events_.push_back({std::string(name), payload});
            return true;
        };
    }
    std::vector<RecordedEvent> all() const {
        std::lock_guard lock(mu_);
        return events_;
    }
    std::vector<Json> payloads(std::string_view name) const {
        std::vector<Json> out;
        for (const auto& e : all()) {
            if (e.name == name) out.push_back(e.payload);
        }
        return out;
    }
    size_t count(std::string_view name) const { return payloads(name).size(); }
    void clear() {
        std::lock_guard lock(mu_);
        events_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::vector<RecordedEvent> events_;
};

// Counts the statements the connection runs while it lives, through SQLite's
// own trace hook.
class StatementCounter {
  public:
    explicit StatementCounter(const db::DbHandle& db) : db_(db) { set(&count_); }
    ~StatementCounter() { set(nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;

    int64_t count() const { return count_.load(); }
    void reset() { count_ = 0; }

  private:
    void set(std::atomic<int64_t>* counter) {
        auto guard = db_->lock();
        sqlite3_trace_v2(
            guard->handle(), counter ? SQLITE_TRACE_STMT : 0,
            [](unsigned, void* ctx, void*, void*) {
                ++*static_cast<std::atomic<int64_t>*>(ctx);
                return 0;
            },
            counter);
    }

    db::DbHandle db_;
    std::atomic<int64_t> count_{0};
};

// The fixture's day.
inline const std::string kToday = "2025-03-10";

class MonitorTest : public DbTest {
  protected:
    using SteadyTime = std::chrono::steady_clock::time_point;

    void SetUp() override {
        DbTest::SetUp();
        clock_.set(kToday + "T12:00:00Z");  // a Monday
        // As the program does: every write marks the monitor's caches stale.
        follows_ = services::follow_monitor_caches(db_->notices(), limits_, schedules_);
    }

    void TearDown() override {
        // Held countdowns still owe their end; let them have it. The real
        // timers end before the state their countdowns use goes.
        countdowns_.run_all();
        real_timers_.stop();
        monitor_.reset();
        follows_.clear();
        DbTest::TearDown();
    }

    // Who runs the countdowns: real timers (a countdown of 10 ms), timers the
    // test moves by hand, or timers that refuse every countdown.
    enum class Countdowns { Real, Held };

    // Builds the monitor over the fixture's timers.
    services::AppMonitor& make_monitor(Countdowns countdowns = Countdowns::Real) {
        services::AppMonitorDeps deps{
            .service = {db_, platform_.facilities, sleeper_, events_.sink()},
            .pending_hard_kills = pending_,
            .close_program =
                [this](std::string_view path) {
                    {
                        std::lock_guard lock(closed_mu_);
                        closed_.emplace_back(path);
                    }
                    return real_closer_ ? real_closer_(path) : close_answer_.load();
                },
            .own_exe_path = std::string("/opt/quorvel/quorvel"),
            .poll_period = std::chrono::hours(1),
            .latest_foreground = latest_,
            .schedules = schedules_,
            .limits = limits_,
        };
        deps.monotonic_now = [this] {
            return SteadyTime(std::chrono::milliseconds(mono_ms_.load()));
        };
        if (countdowns == Countdowns::Real) {
            EXPECT_TRUE(real_timers_.start().has_value());
            deps.countdown = std::chrono::milliseconds(10);
            deps.timers = &real_timers_;
        } else {
            deps.timers = &countdowns_;
        }
        monitor_ = std::make_unique<services::AppMonitor>(std::move(deps));
        return *monitor_;
    }

    // Countdowns the test runs when it chooses (through `countdowns_`).
    static Countdowns held_countdowns() { return Countdowns::Held; }

    // `pid`: the process in front; another one at the same path is the program started again.
    void show(const std::string& path, uint32_t pid = 42) {
        platform_.foreground->current = platform::ForegroundSample{path, "window", "raw-stem", pid};
    }
    void show_nothing() { platform_.foreground->current.reset(); }

    // Moves the monotonic clock (and the wall clock by the whole seconds), then polls.
    void poll_after_ms(int64_t ms) {
        mono_ms_ += ms;
        wall_ms_ += ms;
        clock_.advance_seconds(wall_ms_ / 1000);
        wall_ms_ %= 1000;
        monitor_->tick();
    }

    int64_t app(const std::string& bundle_id, const std::string& name,
                std::optional<int64_t> limit = std::nullopt, const std::string& mode = "none",
                int64_t days = 127) {
        exec(
            "INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes, "
            "block_mode, block_days_of_week) VALUES ('" +
            bundle_id + "', '" + name + "', 'other', " +
            (limit ? std::to_string(*limit) : std::string("NULL")) + ", '" + mode + "', " +
            std::to_string(days) + ")");
        return scalar("SELECT MAX(id) FROM apps");
    }
    void set_used(int64_t app_id, const std::string& date, int64_t seconds) {
        exec("INSERT OR REPLACE INTO usage_records (app_id, date, seconds) VALUES (" +
             std::to_string(app_id) + ", '" + date + "', " + std::to_string(seconds) + ")");
    }
    void set_extra(int64_t app_id, int64_t minutes, const std::string& date) {
        exec("UPDATE apps SET daily_limit_extra_minutes = " + std::to_string(minutes) +
             ", daily_limit_extra_date = '" + date + "' WHERE id = " + std::to_string(app_id));
    }
    int64_t fg_seconds(const std::string& key, const std::string& date) {
        return scalar("SELECT COALESCE(SUM(seconds), 0) FROM foreground_usage WHERE bundle_id = '" +
                      key + "' AND date = '" + date + "'");
    }
    int64_t tracked_seconds(int64_t app_id, const std::string& date) {
        return scalar("SELECT COALESCE(SUM(seconds), 0) FROM usage_records WHERE app_id = " +
                      std::to_string(app_id) + " AND date = '" + date + "'");
    }
    // A schedule over the given apps ("[1, 2]"); answers its id.
    int64_t schedule(const std::string& name, const std::string& app_ids, int64_t start,
                     int64_t end, int64_t days = 127, bool enabled = true) {
        exec(
            "INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes, "
            "app_ids_json) VALUES ('" +
            name + "', " + (enabled ? "1" : "0") + ", " + std::to_string(days) + ", " +
            std::to_string(start) + ", " + std::to_string(end) + ", '" + app_ids + "')");
        return scalar("SELECT MAX(id) FROM schedules");
    }
    std::vector<std::string> closed() {
        std::lock_guard lock(closed_mu_);
        return closed_;
    }

    ScopedTz tz_{"UTC"};
    FakeClock clock_;
    FakePlatform platform_;
    Sleeper sleeper_{0.001};
    ManualTimers countdowns_;
    TimerService real_timers_;
    services::PendingHardKills pending_;
    std::shared_ptr<services::ScheduleCache> schedules_ =
        std::make_shared<services::ScheduleCache>();
    std::shared_ptr<services::LimitCache> limits_ = std::make_shared<services::LimitCache>();
    std::shared_ptr<domain::LatestForeground> latest_ =
        std::make_shared<domain::LatestForeground>();
    EventRecorder events_;
    std::atomic<int64_t> mono_ms_{1'000'000};
    int64_t wall_ms_ = 0;
    std::atomic<int64_t> close_answer_{1};
    // Set before make_monitor: what closes, in place of close_answer_.
    services::CloseProgram real_closer_;
    std::mutex closed_mu_;
    std::vector<std::string> closed_;
    std::unique_ptr<services::AppMonitor> monitor_;
    std::vector<db::ChangeSubscription> follows_;
};

// The block rules' tests: debug logs, countdowns run by hand, and the
// warnings' programs.
class BlockTest : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        log::configure("debug", "never");
    }
    void TearDown() override {
        MonitorTest::TearDown();
        log::configure("info", "never");
    }
    void run_held(size_t i) { ASSERT_TRUE(countdowns_.run(i)) << "countdown " << i; }
    // From here on the system's own process list, and closes that end processes.
    void use_real_processes() {
        platform_.facilities.processes = platform::make_process_table();
        real_closer_ = [this](std::string_view exe) {
            return static_cast<int64_t>(domain::kill_process_by_path(
                platform_.facilities.processes.get(), sleeper_, exe, domain::PathMatch::Exact));
        };
    }
    std::vector<std::string> warned_keys() {
        std::vector<std::string> out;
        for (const Json& w : events_.payloads(services::kHardBlockWarningEvent))
            out.push_back(w["bundle_id"].get<std::string>());
        return out;
    }
    // `running` at `path`, warned of and its countdown held as the first, is
    // closed when it ends; started again while the rule still holds, it is
    // closed at once, with no second warning.
    void closes_it_then_a_restart_at_once(SleepingCopy& running,
                                          const std::filesystem::path& path) {
        ASSERT_EQ(countdowns_.scheduled(), 1u);
        run_held(0);
        EXPECT_TRUE(running.ended(std::chrono::seconds(10)));
        EXPECT_THAT(closed(), ::testing::ElementsAre(path.string()));

        SleepingCopy again(path);
        poll_after_ms(2000);
        ASSERT_EQ(countdowns_.scheduled(), 2u);
        EXPECT_EQ(countdowns_.due_in(1), std::chrono::milliseconds(0));
        run_held(1);
        EXPECT_TRUE(again.ended(std::chrono::seconds(10)));
        EXPECT_EQ(events_.count(services::kHardBlockWarningEvent), 1u);
        EXPECT_EQ(events_.count(services::kHardBlockFiredEvent), 2u);
    }
};

}  // namespace quorvel::test
