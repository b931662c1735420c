#include "services/app_monitor/limit_enforcer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/log.h"
#include "domain/process_blocker/process_closer.h"
#include "platform/processes.h"
#include "services/app_monitor/monitor_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quorvel::services {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kGame;
using test::kToday;

class HardBlockTest : public test::BlockTest {
  protected:
    Json hit_json(int64_t id, int64_t used, int64_t limit = 1) {
        return to_json(
            LimitHit{BlockKind::DailyLimit, id, kGame, used, limit, "Game", {}, {}, {}, {}});
    }
};

TEST_F(HardBlockTest, WarnsOnceClosesAfterTheCountdownThenClosesARestartAtOnce) {
    int64_t id = app("game.exe", "Game", 1, "hard");
    set_used(id, kToday, 61);
    test::LogCapture logs;
    make_monitor();
    show("C:\\Games\\Game.exe");
    monitor_->tick();
    // A countdown that ran the closer leaves a debounce entry; wait for that.
    ASSERT_TRUE(test::wait_for([&] { return events_.count(kHardBlockFiredEvent) == 1; }));
    EXPECT_THAT(events_.payloads(kHardBlockWarningEvent), ElementsAre(hit_json(id, 61)));
    EXPECT_THAT(events_.payloads(kHardBlockFiredEvent), ElementsAre(hit_json(id, 61)));
    // The closer gets the path as the reader gave it; the events and logs its key.
    EXPECT_THAT(closed(), ElementsAre("C:\\Games\\Game.exe"));
    EXPECT_FALSE(pending_.contains(id));
    EXPECT_TRUE(logs.contains("info hard-block warning for " + kGame + " (61s / 1min limit)"));
    EXPECT_TRUE(
        logs.contains("info hard-block for " + kGame + ": killed 1 process(es) (soft-kill)"));
    EXPECT_EQ(events_.count(kSoftBlockFiredEvent), 0u);

    // The process that was closed is still reported in front (its window
    // lingers): within 30 s of the close, only the debug line.
    poll_after_ms(2'000);
    EXPECT_TRUE(logs.contains("debug hard-block for " + kGame +
                              " suppressed (within 30s debounce window)"));
    EXPECT_EQ(closed().size(), 1u);

    // Started again (another process), however soon: closed at the first poll
    // that sees it, with no warning and no countdown, and the page is told
    // again with that poll's figures.
    show("C:\\Games\\Game.exe", 43);
    poll_after_ms(2'000);
    ASSERT_TRUE(test::wait_for([&] { return events_.count(kHardBlockFiredEvent) == 2; }));
    EXPECT_EQ(events_.payloads(kHardBlockFiredEvent)[1], hit_json(id, 61));
    EXPECT_THAT(closed(), ElementsAre("C:\\Games\\Game.exe", "C:\\Games\\Game.exe"));
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_TRUE(logs.contains("info hard-block for " + kGame +
                              ": closing again at once (61s / 1min limit, used up today)"));
    ASSERT_TRUE(test::wait_for([&] { return !pending_.contains(id); }));

    // Once the debounce is over, the same process is closed again at once too,
    // but a close that finds nothing tells the page nothing.
    close_answer_ = 0;
    poll_after_ms(31'000);
    ASSERT_TRUE(test::wait_for([&] { return closed().size() == 3; }));
    ASSERT_TRUE(test::wait_for([&] { return !pending_.contains(id); }));
    EXPECT_EQ(events_.count(kHardBlockFiredEvent), 2u);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
}

TEST_F(HardBlockTest, AClosedProgramIsClosedAtOnceUntilItsLimitIsExtendedOrTheDayChanges) {
    struct Case {
        const char* what;
        std::function<void(int64_t id)> change;  // between the close and the restart
        int64_t restart_after_ms;
        bool at_once;
    };
    const Case cases[] = {
        {"nothing changed", [](int64_t) {}, 2'000, true},
        {"an hour later", [](int64_t) {}, 3'600'000, true},
        // Past the debounce, which still holds back a warning right after a close.
        {"the limit extended and used up again",
         [this](int64_t id) {
             set_extra(id, 1, kToday);
             set_used(id, kToday, 150);
         },
         31'000, false},
        {"the next day, used up again",
         [this](int64_t id) {
             clock_.set("2025-03-11T09:00:00Z");
             set_used(id, "2025-03-11", 61);
         },
         31'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM usage_records; DELETE FROM apps");
        clock_.set(kToday + "T12:00:00Z");
        events_.clear();
        countdowns_.clear();
        {
            std::lock_guard lock(closed_mu_);
            closed_.clear();
        }
        int64_t id = app(kGame, "Game", 1, "hard");
        set_used(id, kToday, 61);
        make_monitor(held_countdowns());
        show(kGame);
        monitor_->tick();
        run_held(0);
        ASSERT_THAT(closed(), ElementsAre(kGame));

        c.change(id);
        show(kGame, 43);
        poll_after_ms(c.restart_after_ms);
        ASSERT_EQ(countdowns_.scheduled(), 2u);
        if (c.at_once) {
            EXPECT_EQ(countdowns_.due_in(1), std::chrono::milliseconds(0));
            EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
        } else {
            EXPECT_EQ(countdowns_.due_in(1), std::chrono::seconds(10));
            EXPECT_EQ(events_.count(kHardBlockWarningEvent), 2u);
        }
        run_held(1);
        EXPECT_THAT(closed(), ElementsAre(kGame, kGame));
        EXPECT_EQ(events_.count(kHardBlockFiredEvent), 2u);
        EXPECT_FALSE(pending_.contains(id));
    }
}

TEST_F(HardBlockTest, AClosedProgramIsStillClosedAtOnceWhenTheMonitorStartsAgain) {
    struct Case {
        const char* what;
        bool by_schedule;  // closed by a live schedule, else by its used-up limit
        std::function<void(int64_t id)> before_restart;
        std::function<void(int64_t id)> after_restart;
        bool at_once;
    };
    auto nothing = [](int64_t) {};
    auto extend = [this](int64_t id) {
        set_extra(id, 1, kToday);
        set_used(id, kToday, 150);
    };
    const Case cases[] = {
        {"its limit used up", false, nothing, nothing, true},
        {"a live schedule", true, nothing, nothing, true},
        {"the limit extended and used up again after the restart", false, nothing, extend, false},
        {"the limit extended and used up again before the restart", false, extend, nothing, false},
        {"the next day, used up again", false,
         [this](int64_t id) {
             clock_.set("2025-03-11T09:00:00Z");
             set_used(id, "2025-03-11", 61);
         },
         nothing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM usage_records; DELETE FROM schedules; DELETE FROM apps");
        clock_.set(kToday + "T12:00:00Z");
        events_.clear();
        countdowns_.clear();
        {
            std::lock_guard lock(closed_mu_);
            closed_.clear();
        }
        int64_t id = c.by_schedule ? app(kGame, "Game") : app(kGame, "Game", 1, "hard");
        if (c.by_schedule) {
            schedule("Lunch", "[" + std::to_string(id) + "]", 11 * 60, 13 * 60);
        } else {
            set_used(id, kToday, 61);
        }
        make_monitor(held_countdowns());
        show(kGame);
        monitor_->tick();
        ASSERT_EQ(countdowns_.due_in(0), std::chrono::seconds(10));
        run_held(0);
        ASSERT_THAT(closed(), ElementsAre(kGame));

        // Quit and started again over the same database, the program with it.
        c.before_restart(id);
        monitor_.reset();
        test::LogCapture logs;
        make_monitor(held_countdowns());
        c.after_restart(id);
        show(kGame, 43);
        poll_after_ms(2'000);
        ASSERT_EQ(countdowns_.scheduled(), 2u);
        if (c.at_once) {
            EXPECT_EQ(countdowns_.due_in(1), std::chrono::milliseconds(0));
            EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
            EXPECT_TRUE(logs.contains("info hard-block for " + kGame + ": closing again at once"));
        } else {
            EXPECT_EQ(countdowns_.due_in(1), std::chrono::seconds(10));
            EXPECT_EQ(events_.count(kHardBlockWarningEvent), 2u);
            EXPECT_TRUE(logs.contains("info hard-block warning for " + kGame));
        }
        run_held(1);
        EXPECT_THAT(closed(), ElementsAre(kGame, kGame));
        EXPECT_EQ(events_.count(kHardBlockFiredEvent), 2u);
        EXPECT_FALSE(pending_.contains(id));

        // What the second run closed is what a third one remembers.
        monitor_.reset();
        make_monitor(held_countdowns());
        show(kGame, 44);
        poll_after_ms(2'000);
        ASSERT_EQ(countdowns_.scheduled(), 3u);
        EXPECT_EQ(countdowns_.due_in(2), std::chrono::milliseconds(0));
        run_held(2);
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), c.at_once ? 1u : 2u);
    }
}

TEST_F(HardBlockTest, OneCloseAtATimeWhileTheFirstIsStillWaiting) {
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 61);
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    run_held(0);
    // Started again: its close is on the timers but has not run yet (the
    // closer still waits on the first of them); later polls add none.
    show(kGame, 43);
    poll_after_ms(2000);
    show(kGame, 44);
    poll_after_ms(2000);
    poll_after_ms(2000);
    EXPECT_EQ(countdowns_.scheduled(), 2u);
    EXPECT_TRUE(pending_.contains(id));
    run_held(1);
    EXPECT_FALSE(pending_.contains(id));
    EXPECT_THAT(closed(), ElementsAre(kGame, kGame));
}

TEST_F(HardBlockTest, NoSecondWarningWhileACountdownIsPending) {
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 61);
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    poll_after_ms(2000);
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_EQ(countdowns_.scheduled(), 1u);
    EXPECT_TRUE(pending_.contains(id));
    // The switch to another program does not save the first one.
    show("c:\\tools\\editor.exe");
    poll_after_ms(2000);
    run_held(0);
    EXPECT_THAT(closed(), ElementsAre(kGame));
    EXPECT_FALSE(pending_.contains(id));
}

TEST_F(HardBlockTest, AnOldCountdownRemovesOnlyItsOwnPendingEntry) {
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 61);
    test::LogCapture logs;
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    EXPECT_TRUE(pending_.cancel(id));
    EXPECT_FALSE(pending_.cancel(id));  // nothing pending any more
    poll_after_ms(2000);                // still over and in front: warned anew
    ASSERT_EQ(countdowns_.scheduled(), 2u);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 2u);

    run_held(0);  // the cancelled one wakes
    EXPECT_TRUE(logs.contains("info hard-block for " + kGame + " cancelled by user"));
    EXPECT_THAT(closed(), IsEmpty());
    EXPECT_TRUE(pending_.contains(id)) << "the newer countdown's entry must stay";
    // So the next poll does not warn a third time.
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 2u);

    run_held(1);
    EXPECT_THAT(closed(), ElementsAre(kGame));
    EXPECT_FALSE(pending_.contains(id));
    EXPECT_EQ(events_.count(kHardBlockFiredEvent), 1u);
}

TEST_F(HardBlockTest, RecheckSkipsWhenTheLimitWasExtendedOrTheDayChanged) {
    struct Case {
        const char* what;
        bool extend;  // else the clock passes midnight
    };
    const Case cases[] = {{"extended today", true}, {"midnight passed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM usage_records; DELETE FROM apps");
        clock_.set("2025-03-10T23:59:55Z");
        events_.clear();
        int64_t id = app(kGame, "Game", 1, "hard");
        set_used(id, kToday, 61);
        test::LogCapture logs;
        make_monitor(held_countdowns());
        size_t before = countdowns_.scheduled();
        show(kGame);
        monitor_->tick();
        ASSERT_EQ(countdowns_.scheduled(), before + 1);
        if (c.extend) {
            set_extra(id, 5, kToday);
        } else {
            clock_.set("2025-03-11T00:00:05Z");
        }
        run_held(before);
        EXPECT_TRUE(logs.contains("info hard-block for " + kGame +
                                  " skipped (limit extended or usage dropped)"));
        EXPECT_THAT(closed(), IsEmpty());
        EXPECT_FALSE(pending_.contains(id));
        EXPECT_EQ(events_.count(kHardBlockFiredEvent), 0u);
    }
}

TEST_F(HardBlockTest, ACountdownThatCannotStartLeavesNothingPending) {
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 61);
    countdowns_.refuse = true;
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    EXPECT_EQ(countdowns_.refused(), 1u);
    EXPECT_FALSE(pending_.contains(id));
    poll_after_ms(2000);  // tries again rather than waiting on a countdown that never runs
    EXPECT_EQ(countdowns_.refused(), 2u);
}

TEST_F(HardBlockTest, TheCountdownIsTenSecondsOnTheTimers) {
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 61);
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    EXPECT_EQ(countdowns_.due_in(0), std::chrono::seconds(10));
    countdowns_.advance(std::chrono::milliseconds(9999));
    EXPECT_THAT(closed(), IsEmpty());
    countdowns_.advance(std::chrono::milliseconds(1));
    EXPECT_THAT(closed(), ElementsAre(kGame));
    EXPECT_FALSE(pending_.contains(id));
}

TEST_F(HardBlockTest, EachCountdownClosesThePathInFrontAtItsWarning) {
    // One key, two letter cases: Linux holds two programs there.
    int64_t id = app("/x/a/prog", "Prog", 1, "hard");
    set_used(id, kToday, 61);
    make_monitor(held_countdowns());
    show("/x/a/prog");
    monitor_->tick();
    run_held(0);
    // The other case comes to the front after the debounce: no switch (same
    // key), yet its own path is the one handed on.
    show("/x/A/prog");
    poll_after_ms(31'000);
    run_held(1);
    EXPECT_THAT(closed(), ElementsAre("/x/a/prog", "/x/A/prog"));
    EXPECT_EQ(events_.payloads(kHardBlockFiredEvent).at(1)["bundle_id"], "/x/a/prog");
}

using test::SleepingCopy;

TEST_F(HardBlockTest, TheRealCloserEndsThePathInFrontNeverItsOtherLetterCase) {
    test::TempDir dir;
    // /proc shows resolved paths; the temp folder may sit behind a link.
    const auto root = std::filesystem::canonical(dir.path());
    SleepingCopy lower(root / "x" / "a" / "prog");
    SleepingCopy upper(root / "x" / "A" / "prog");
    std::shared_ptr<platform::ProcessTable> processes = platform::make_process_table();
    // As the program wires it.
    real_closer_ = [this, processes](std::string_view path) {
        return static_cast<int64_t>(domain::kill_process_by_path(processes.get(), sleeper_, path,
                                                                 domain::PathMatch::Exact));
    };
    int64_t id = app(domain::program_key(lower.path()), "Prog", 1, "hard");
    set_used(id, kToday, 61);
    test::LogCapture logs;
    make_monitor(held_countdowns());
    show(lower.path());
    monitor_->tick();
    run_held(0);
    EXPECT_TRUE(lower.ended());
    EXPECT_FALSE(upper.ended());

    // Its path is still what the reader gives, but it has gone: nothing runs at
    // exactly it, and the program of the other case is not closed in its stead.
    poll_after_ms(31'000);
    run_held(1);
    EXPECT_THAT(closed(), ElementsAre(lower.path(), lower.path()));
    EXPECT_TRUE(logs.contains("no matching process to kill (already gone?)"));
    EXPECT_FALSE(upper.ended());
}

TEST_F(HardBlockTest, ARealProgramStartedAgainIsClosedAtTheFirstPollThatSeesIt) {
    test::TempDir dir;
    const auto path = std::filesystem::canonical(dir.path()) / "games" / "game";
    std::shared_ptr<platform::ProcessTable> processes = platform::make_process_table();
    real_closer_ = [this, processes](std::string_view exe) {
        return static_cast<int64_t>(
            domain::kill_process_by_path(processes.get(), sleeper_, exe, domain::PathMatch::Exact));
    };
    SleepingCopy first(path);
    int64_t id = app(domain::program_key(first.path()), "Game", 1, "hard");
    set_used(id, kToday, 61);
    make_monitor();  // the countdown lasts 10 ms
    show(first.path(), first.pid());
    monitor_->tick();
    EXPECT_TRUE(first.ended(std::chrono::seconds(10)));
    ASSERT_TRUE(test::wait_for([&] { return events_.count(kHardBlockFiredEvent) == 1; }));

    // Started again 2 s after the close: the one poll that sees it closes it.
    SleepingCopy again(path);
    show(again.path(), again.pid());
    poll_after_ms(2000);
    EXPECT_TRUE(again.ended(std::chrono::seconds(10)));
    ASSERT_TRUE(test::wait_for([&] { return events_.count(kHardBlockFiredEvent) == 2; }));
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_THAT(closed(), ElementsAre(first.path(), again.path()));
}

TEST_F(HardBlockTest, SoftLimitPromptsOnEveryPollAndNeverCloses) {
    int64_t id = app(kGame, "Game", 1, "soft");
    set_used(id, kToday, 60);
    test::LogCapture logs;
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();  // 60 s: not over yet
    poll_after_ms(2000);
    poll_after_ms(4000);  // flushes 6 s: 66 s
    poll_after_ms(2000);
    EXPECT_THAT(events_.payloads(kSoftBlockFiredEvent),
                ElementsAre(hit_json(id, 66), hit_json(id, 66)));
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
    EXPECT_EQ(countdowns_.scheduled(), 0u);

    // The log tells each firing once, not each poll: again only after the
    // program left the front and came back.
    auto firings = [&] {
        auto lines = logs.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("info soft-block firing for " + kGame);
        });
    };
    EXPECT_EQ(firings(), 1);
    EXPECT_TRUE(logs.contains("info soft-block firing for " + kGame + " (66s / 1min limit)"));
    show("c:\\tools\\editor.exe");
    poll_after_ms(2000);
    show(kGame);
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kSoftBlockFiredEvent), 3u);
    EXPECT_EQ(firings(), 2);
}

TEST_F(HardBlockTest, NeverEnforcedWhenModeIsNoneOrTheMatchIsByDisplayName) {
    struct Case {
        std::string bundle_id;
        std::string display_name;
        std::string mode;
    };
    const Case cases[] = {
        {kGame, "Game", "none"},
        {"d:\\elsewhere\\game.bat", "game", "hard"},
        {"d:\\elsewhere\\game.bat", "game", "soft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle_id + " " + c.mode);
        exec("DELETE FROM usage_records; DELETE FROM apps");
        events_.clear();
        int64_t id = app(c.bundle_id, c.display_name, 1, c.mode);
        set_used(id, kToday, 600);
        make_monitor(held_countdowns());
        show(kGame);
        monitor_->tick();
        for (int i = 0; i < 4; ++i) poll_after_ms(2000);
        EXPECT_EQ(tracked_seconds(id, kToday), 606);  // usage is still credited
        EXPECT_EQ(events_.count(kSoftBlockFiredEvent), 0u);
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
        EXPECT_EQ(countdowns_.scheduled(), 0u);
        EXPECT_FALSE(pending_.contains(id));
    }
}

}  // namespace
}  // namespace quorvel::services
