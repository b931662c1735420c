// Live schedules close the apps they name, through the hard-block countdown.
#include "services/app_monitor/schedule_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "domain/foreground/program_key.h"
#include "domain/process_blocker/process_closer.h"
#include "platform/processes.h"
#include "services/app_monitor/monitor_fixture.h"
#include "services/app_monitor/program_scan.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quorvel::services {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kGame;
using test::kToday;  // the fixture's Monday, 12:00 UTC

class ScheduleBlockTest : public test::BlockTest {
  protected:
    Json schedule_hit(int64_t app_id, int64_t schedule_id, const std::string& name,
                      int64_t used = 0, int64_t limit = 0) {
        LimitHit hit{BlockKind::Schedule, app_id, kGame, used, limit, "Game",
                     schedule_id,         name,   {},    {}};
        return to_json(hit);
    }
};

// Shows the exact fixture sequence for a schedule-driven close. The app row holds only the file
// name "game.exe", yet the program shown in front at a full Windows path is matched to it. Every
// payload carries kGame as its key, while the closer gets the path the window reported.
TEST_F(ScheduleBlockTest, ALiveScheduleWarnsThenClosesLikeAUsedUpHardLimit) {
    int64_t id = app("game.exe", "Game");  // no limit, block mode "none"
    set_used(id, kToday, 42);
    // 11 * 60 to 13 * 60 is the 11:00 to 13:00 window, and the fixture's clock stands at 12:00, so
    // the schedule is live from the first tick.
    int64_t sid = schedule("Deep work", "[" + std::to_string(id) + "]", 11 * 60, 13 * 60);
    test::LogCapture logs;
    make_monitor(held_countdowns());
    show("C:\\Games\\Game.exe");
    monitor_->tick();
    poll_after_ms(2000);  // no second warning while it counts down
    EXPECT_THAT(events_.payloads(kHardBlockWarningEvent),
                ElementsAre(schedule_hit(id, sid, "Deep work", 42)));
    EXPECT_EQ(events_.count(kSoftBlockFiredEvent), 0u);
    ASSERT_EQ(countdowns_.scheduled(), 1u);
    // A schedule hit gets the same 10 s countdown a hard limit would, not the 0 ms used for a
    // restart.
    EXPECT_EQ(countdowns_.due_in(0), std::chrono::seconds(10));
    EXPECT_TRUE(logs.contains("info hard-block warning for " + kGame +
                              " (schedule #1 'Deep work' is live)"));

    // Running the held countdown is what closes the program; until then only the warning exists.
    run_held(0);
    EXPECT_THAT(closed(), ElementsAre("C:\\Games\\Game.exe"));
    EXPECT_THAT(events_.payloads(kHardBlockFiredEvent),
                ElementsAre(schedule_hit(id, sid, "Deep work", 42)));
    // Once the close has fired, the app no longer has a pending hard kill.
    EXPECT_FALSE(pending_.contains(id));
    // Started again while the schedule is still live: closed at once, with no
    // warning, and the page is told again.
    show("C:\\Games\\Game.exe", 43);
    // Pid 43 at the same path counts as the program started again. 20 s plus the earlier 2 s poll
    // gives the 22 s added to the second fired payload (42 + 22 = 64).
    poll_after_ms(20'000);
    ASSERT_EQ(countdowns_.scheduled(), 2u);
    EXPECT_EQ(countdowns_.due_in(1), std::chrono::milliseconds(0));
    run_held(1);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_THAT(events_.payloads(kHardBlockFiredEvent),
                ElementsAre(schedule_hit(id, sid, "Deep work", 42),
                            schedule_hit(id, sid, "Deep work", 42 + 22)));
    EXPECT_TRUE(logs.contains("info hard-block for " + kGame +
                              ": closing again at once (schedule #1 'Deep work' is still live)"));
}

// Each case closes the game once, runs `between`, then restarts it with pid 43. It then checks
// whether the second countdown is immediate (0 ms, no new warning) or a fresh 10 s one after a
// second warning.
TEST_F(ScheduleBlockTest, ARestartIsClosedAtOnceOnlyInTheSameRunOfTheSchedule) {
    struct Case {
        const char* what;
        std::function<void()> between;  // after the close, before the restart
        bool at_once;
    };
    // Restarted past the debounce, which still holds back a warning right after a close.
    const Case cases[] = {
        {"still live", [] {}, true},
        {"switched off and on again",
         [this] {
             // Disabling, polling once while it is off, then re-enabling ends the schedule's run.
             // The restart then counts as a new run, even though the hours never changed.
             exec("UPDATE schedules SET enabled = 0");
             schedules_->invalidate();
             poll_after_ms(2000);
             exec("UPDATE schedules SET enabled = 1");
             schedules_->invalidate();
         },
         false},
        {"its next run, the next day", [this] { clock_.set("2025-03-11T11:30:00Z"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM schedules; DELETE FROM apps");
        // The third case moved the clock a day ahead, so each case starts again at the fixture's
        // 12:00.
        clock_.set(kToday + "T12:00:00Z");
        // Clearing the held countdowns makes indices 0 and 1 refer to this case's first close and
        // its restart.
        countdowns_.clear();
        events_.clear();
        int64_t id = app(kGame, "Game");
        schedule("Rule", "[" + std::to_string(id) + "]", 11 * 60, 13 * 60);
        make_monitor(held_countdowns());
        show(kGame);
        monitor_->tick();
        run_held(0);
        ASSERT_EQ(events_.count(kHardBlockFiredEvent), 1u);

        c.between();
        show(kGame, 43);
        // 31 s is past the debounce the case table mentions. Without that, a warning could be held
        // back for a reason unrelated to the run.
        poll_after_ms(31'000);
        ASSERT_EQ(countdowns_.scheduled(), 2u);
        EXPECT_EQ(countdowns_.due_in(1),
                  c.at_once ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10000));
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), c.at_once ? 1u : 2u);
    }
}

// Checked at 12:00 on a Monday. "hours over" (9:00 to 12:00) shows the end minute itself is
// outside the window. "start equals end" is no window at all. "{id}" left without brackets is not
// a readable id list.
TEST_F(ScheduleBlockTest, SchedulesThatAreOffOrNotLiveOrNameOtherAppsLeaveItAlone) {
    struct Case {
        const char* what;
        std::string apps;  // "{id}" stands for the game's id
        int64_t start, end, days;
        bool enabled;
    };
    const Case cases[] = {
        {"switched off", "[{id}]", 11 * 60, 13 * 60, 127, false},
        {"hours not reached", "[{id}]", 13 * 60, 14 * 60, 127, true},
        {"hours over", "[{id}]", 9 * 60, 12 * 60, 127, true},
        {"not on Mondays", "[{id}]", 11 * 60, 13 * 60, 126, true},
        {"start equals end", "[{id}]", 12 * 60, 12 * 60, 127, true},
        {"names another app", "[999]", 11 * 60, 13 * 60, 127, true},
        {"app ids unreadable", "{id}", 11 * 60, 13 * 60, 127, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM schedules; DELETE FROM apps");
        events_.clear();
        int64_t id = app(kGame, "Game");
        std::string apps = c.apps;
        // Only the first "{id}" is replaced; 4 is the length of that placeholder.
        if (auto at = apps.find("{id}"); at != std::string::npos) {
            apps.replace(at, 4, std::to_string(id));
        }
        schedule("Rule", apps, c.start, c.end, c.days, c.enabled);
        // The held countdowns are not cleared between cases, so the check compares against the
        // count before this case.
        size_t before = countdowns_.scheduled();
        // make_monitor replaces the previous case's monitor, so each case starts with no warning
        // state.
        make_monitor(held_countdowns());
        show(kGame);
        monitor_->tick();
        poll_after_ms(2000);
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
        EXPECT_EQ(countdowns_.scheduled(), before);
        EXPECT_FALSE(pending_.contains(id));
    }
}

// A cancel spares the app only for the schedule and window it was warned about. A different
// schedule naming it, or the same schedule's next day, warns again.
TEST_F(ScheduleBlockTest, CancelSparesTheProgramForThatWindowOnly) {
    int64_t id = app(kGame, "Game");
    // Every day 11:00-13:00, and a second rule over the same app later on.
    int64_t day = schedule("Day", "[" + std::to_string(id) + "]", 11 * 60, 13 * 60);
    test::LogCapture logs;
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    ASSERT_EQ(countdowns_.scheduled(), 1u);
    // The cancel succeeds because the warning left a pending hard kill for this app.
    EXPECT_TRUE(pending_.cancel(id));  // "keep the app open"

    // Spared at once, before the countdown has even woken.
    poll_after_ms(2000);
    // Running the countdown after the cancel logs the cancel instead of closing.
    run_held(0);
    EXPECT_TRUE(logs.contains("info hard-block for " + kGame + " cancelled by user"));
    // Ten more seconds inside the same window bring no new warning.
    for (int i = 0; i < 5; ++i) poll_after_ms(2000);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_THAT(closed(), IsEmpty());

    // Another schedule naming the app is not spared by that cancel.
    int64_t other = schedule("Other", "[" + std::to_string(id) + "]", 11 * 60, 14 * 60);
    poll_after_ms(2000);
    ASSERT_EQ(events_.count(kHardBlockWarningEvent), 2u);
    // The new warning names the second schedule, proving the cancel was tied to the first.
    EXPECT_EQ(events_.payloads(kHardBlockWarningEvent)[1]["schedule_id"], other);
    EXPECT_TRUE(pending_.cancel(id));
    // This cancels and drains the second schedule's countdown, so no close is left pending before
    // the day changes.
    run_held(1);

    // The next day's window of the first schedule warns again.
    clock_.set("2025-03-11T11:00:00Z");
    poll_after_ms(2000);
    ASSERT_EQ(events_.count(kHardBlockWarningEvent), 3u);
    // Both schedules are live at that time; the warning expected here names the first one.
    EXPECT_EQ(events_.payloads(kHardBlockWarningEvent)[2]["schedule_id"], day);
}

TEST_F(ScheduleBlockTest, OneCountdownWhenALimitAndAScheduleBothApply) {
    // A 1-minute hard limit with 61 s used is already over at the first tick.
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 61);
    int64_t sid = schedule("Deep work", "[" + std::to_string(id) + "]", 11 * 60, 13 * 60);
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    poll_after_ms(2000);
    // The limit's warning, without the schedule's keys, and one countdown.
    ASSERT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    // When both apply, the warning is the limit's. It carries limit_minutes and no schedule keys,
    // and only one countdown is started.
    Json first = events_.payloads(kHardBlockWarningEvent)[0];
    EXPECT_FALSE(first.contains("schedule_id"));
    EXPECT_EQ(first["limit_minutes"], 1);
    EXPECT_EQ(countdowns_.scheduled(), 1u);

    // The limit is extended (which cancels its countdown): the schedule still
    // calls for the close, with a countdown of its own once the first is gone.
    set_extra(id, 10, kToday);
    EXPECT_TRUE(pending_.cancel(id));
    poll_after_ms(2000);
    ASSERT_EQ(events_.count(kHardBlockWarningEvent), 2u);
    EXPECT_EQ(events_.payloads(kHardBlockWarningEvent)[1]["schedule_id"], sid);
    // The schedule's own warning brings a second countdown at index 1.
    EXPECT_EQ(countdowns_.scheduled(), 2u);
    run_held(0);  // the cancelled limit countdown
    EXPECT_THAT(closed(), IsEmpty());
    // Running the cancelled countdown closes nothing, yet the app still has a pending kill: the
    // schedule's countdown, not yet run.
    EXPECT_TRUE(pending_.contains(id));
    run_held(1);
    EXPECT_THAT(closed(), ElementsAre(kGame));
}

// The countdown rechecks the schedule when it wakes. Starting at 12:59:48 with a 10 s countdown,
// 12:59:58 is still inside the window for the first two cases, and 13:00:05 is past the 13:00 end
// for the third.
TEST_F(ScheduleBlockTest, TheCountdownSkipsWhenTheScheduleStoppedMeanwhile) {
    struct Case {
        const char* what;
        const char* change;      // SQL run during the countdown, or empty
        const char* recheck_at;  // the wall clock when the countdown wakes
    };
    const Case cases[] = {
        {"switched off", "UPDATE schedules SET enabled = 0", "2025-03-10T12:59:58Z"},
        {"apps changed", "UPDATE schedules SET app_ids_json = '[]'", "2025-03-10T12:59:58Z"},
        {"window over", "", "2025-03-10T13:00:05Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM schedules; DELETE FROM apps");
        clock_.set("2025-03-10T12:59:48Z");
        int64_t id = app(kGame, "Game");
        schedule("Rule", "[" + std::to_string(id) + "]", 11 * 60, 13 * 60);
        test::LogCapture logs;
        make_monitor(held_countdowns());
        size_t before = countdowns_.scheduled();
        show(kGame);
        monitor_->tick();
        ASSERT_EQ(countdowns_.scheduled(), before + 1);
        // An empty change string means the schedule is left as it is, and only the clock ends it.
        if (*c.change != '\0') {
            exec(c.change);
            schedules_->invalidate();
        }
        clock_.set(c.recheck_at);
        // `before` is this case's countdown index, because earlier cases' held countdowns stay in
        // the list.
        run_held(before);
        EXPECT_TRUE(
            logs.contains("info hard-block for " + kGame + " skipped (schedule no longer live)"));
        EXPECT_THAT(closed(), IsEmpty());
        EXPECT_FALSE(pending_.contains(id));
        EXPECT_EQ(events_.count(kHardBlockFiredEvent), 0u);
    }
}

// Programs that run without ever coming to the front, read from the process
// list rather than the foreground window.
class ScheduleBackgroundTest : public ScheduleBlockTest {
  protected:
    // This is the fake process table the fixture's platform holds; cases add, rename and flag
    // entries in it directly.
    test::FakeProcessTable& processes() { return *platform_.processes; }
};

TEST_F(ScheduleBackgroundTest, ALiveScheduleClosesItsProgramsRunningBehindTheOneInFront) {
    int64_t game = app("/usr/games/game", "Game");
    int64_t chat = app("chat", "Chat");  // tracked by its file name
    app("/usr/bin/editor", "Editor");    // tracked, named by no schedule
    // Only the game and chat are named. The editor is tracked but in no schedule, and "untracked"
    // has no app row at all.
    int64_t sid =
        schedule("Deep work", "[" + std::to_string(game) + ", " + std::to_string(chat) + "]",
                 11 * 60, 13 * 60);
    // Two processes of one program, one program whose folder has capitals, and
    // programs no schedule names.
    processes().add_exe(10, "/usr/games/game");
    processes().add_exe(11, "/usr/games/game");
    processes().add_exe(20, "/opt/Chat/chat");
    processes().add_exe(30, "/usr/bin/editor");
    processes().add_exe(40, "/usr/bin/untracked");
    make_monitor(held_countdowns());
    show("/usr/bin/terminal");
    monitor_->tick();
    poll_after_ms(2000);
    poll_after_ms(2000);

    // One warning per program, whatever its processes and the polls.
    EXPECT_THAT(warned_keys(), ElementsAre("/usr/games/game", "/opt/chat/chat"));
    for (const Json& w : events_.payloads(kHardBlockWarningEvent)) {
        EXPECT_EQ(w["schedule_id"], sid);
        EXPECT_EQ(w["schedule_name"], "Deep work");
    }
    // One countdown is started for each warned program, not one for each process.
    ASSERT_EQ(countdowns_.scheduled(), 2u);
    run_held(0);
    run_held(1);
    // Closed by the path the system gives, not by the lower-cased key.
    EXPECT_THAT(closed(), ElementsAre("/usr/games/game", "/opt/Chat/chat"));
    EXPECT_EQ(events_.count(kHardBlockFiredEvent), 2u);
    EXPECT_FALSE(pending_.contains(game));
    EXPECT_FALSE(pending_.contains(chat));
}

TEST_F(ScheduleBackgroundTest, WithoutALiveScheduleTheProcessListIsNotRead) {
    struct Case {
        const char* what;
        std::string apps;  // "{id}" stands for the game's id
        int64_t start, end;
        bool enabled;
    };
    const Case cases[] = {
        {"hours over", "[{id}]", 9 * 60, 12 * 60, true},
        {"switched off", "[{id}]", 11 * 60, 13 * 60, false},
        {"names no app", "[]", 11 * 60, 13 * 60, true},
    };
    processes().add_exe(10, "/usr/games/game");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM schedules; DELETE FROM apps");
        int64_t id = app("/usr/games/game", "Game");
        std::string apps = c.apps;
        if (auto at = apps.find("{id}"); at != std::string::npos) {
            apps.replace(at, 4, std::to_string(id));
        }
        schedule("Rule", apps, c.start, c.end, 127, c.enabled);
        // The snapshot count is reset per case, so a single full read in any case would fail the
        // check below.
        processes().snapshots = 0;
        size_t before = countdowns_.scheduled();
        make_monitor(held_countdowns());
        show("/usr/bin/terminal");
        monitor_->tick();
        poll_after_ms(2000);
        EXPECT_EQ(processes().snapshots, 0);
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
        EXPECT_EQ(countdowns_.scheduled(), before);
    }
    // Once live, the whole list is read at once; then only the process ids.
    exec("UPDATE schedules SET app_ids_json = '[' || (SELECT MAX(id) FROM apps) || ']'");
    schedules_->invalidate();
    processes().snapshots = 0;
    poll_after_ms(2000);
    poll_after_ms(2000);
    EXPECT_EQ(processes().snapshots, 1);
    // Over those two polls: one full read, and a pid listing at each poll.
    EXPECT_EQ(processes().pid_listings, 2);
    EXPECT_THAT(warned_keys(), ElementsAre("/usr/games/game"));
}

TEST_F(ScheduleBackgroundTest, ProcessesTheCloserMayNotEndAreNotWarnedAbout) {
    struct Case {
        const char* what;
        std::string path;
        std::function<void(test::FakeProcessTable&)> setup;
    };
    // Each case makes process 10 one the closer may not end: another user's (uid 0), the session
    // leader, a display server, or this program's own path. It matches the fixture's own_exe_path.
    const Case cases[] = {
        {"another user's", "/usr/games/game",
         [](test::FakeProcessTable& f) { f.entry(10).uid = 0; }},
        {"the graphical session's leader", "/usr/games/game",
         [](test::FakeProcessTable& f) { f.graphical_leader = 10; }},
        {"the display server", "/usr/games/game",
         [](test::FakeProcessTable& f) { f.display_servers.insert(10); }},
        {"this program", "/opt/quorvel/quorvel", [](test::FakeProcessTable&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM schedules; DELETE FROM apps");
        // This clears whatever the previous case's setup flagged, so each case has exactly one
        // special process.
        processes().running.clear();
        processes().display_servers.clear();
        processes().graphical_leader.reset();
        processes().add_exe(10, c.path);
        c.setup(processes());
        int64_t id = app(c.path, "Listed");
        schedule("Rule", "[" + std::to_string(id) + "]", 11 * 60, 13 * 60);
        size_t before = countdowns_.scheduled();
        make_monitor(held_countdowns());
        show("/usr/bin/terminal");
        monitor_->tick();
        poll_after_ms(2000);
        // The list was read, so the missing warning comes from the filter, not from skipping the
        // scan.
        EXPECT_GT(processes().snapshots, 0);
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
        EXPECT_EQ(countdowns_.scheduled(), before);
    }
}

TEST_F(ScheduleBackgroundTest, AProgramInFrontAndBehindIsWarnedOnce) {
    int64_t game = app("/usr/games/game", "Game");
    schedule("Rule", "[" + std::to_string(game) + "]", 11 * 60, 13 * 60);
    processes().add_exe(10, "/usr/games/game");
    make_monitor(held_countdowns());
    show("/usr/games/game");
    monitor_->tick();
    poll_after_ms(2000);
    // Sent behind another program while its countdown runs.
    show("/usr/bin/terminal");
    poll_after_ms(2000);
    // Seen in front first and then only in the process list, the same program keeps its one
    // warning and its one countdown.
    EXPECT_THAT(warned_keys(), ElementsAre("/usr/games/game"));
    EXPECT_EQ(countdowns_.scheduled(), 1u);
}

TEST_F(ScheduleBackgroundTest, ANamedProgramIsFoundAtThePollAfterItStarts) {
    // Steps run just before the poll at their time; polls are 2 s apart from 0.
    struct Step {
        int64_t at_ms;
        std::function<void()> run;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int64_t warned_at_ms;
        bool lists_pids = true;
        bool named_at_first = true;  // else a step names the game
    };
    const std::string game_path = "/usr/games/game";
    // Each helper returns a step. `start` adds a process; `becomes` changes the executable path of
    // an existing one, as an exec would.
    auto start = [&](uint32_t pid, const std::string& path) {
        return [this, pid, path] { processes().add_exe(pid, path); };
    };
    auto becomes = [&](uint32_t pid, const std::string& path) {
        return [this, pid, path] { processes().entry(pid).exe_path = path; };
    };
    // Used as milliseconds, like the step times. The "old process" case expects a warning only at
    // the periodic full read, because a process running since time 0 is no longer looked at when
    // it changes at 8000.
    const int64_t full_scan = kProgramFullScanPeriod.count();
    const Case cases[] = {
        {"started behind", {{2000, start(30, game_path)}}, 2000},
        {"a launcher that turns into it",
         {{2000, start(30, "/bin/sh")}, {4000, becomes(30, game_path)}},
         4000},
        {"a launcher that turns into it on its third poll",
         {{2000, start(30, "/bin/sh")}, {6000, becomes(30, game_path)}},
         6000},
        {"an old process that turns into it: the next full read",
         {{0, start(30, "/bin/sh")}, {8000, becomes(30, game_path)}},
         full_scan},
        {"running before the schedule named it",
         {{0, start(30, game_path)},
          {6000,
           [this] {
               exec(
                   "UPDATE schedules SET app_ids_json = '[' || (SELECT MAX(id) FROM apps) || "
                   "']'");
               schedules_->invalidate();
           }}},
         6000,
         true,
         false},
        {"a table that can only read everything", {{2000, start(30, game_path)}}, 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM schedules; DELETE FROM apps");
        processes().running.clear();
        // With lists_pids off, the table cannot list ids alone, so every poll does a full read;
        // this is checked below.
        processes().lists_pids = c.lists_pids;
        events_.clear();
        processes().add_exe(10, "/usr/bin/terminal");
        int64_t game = app(game_path, "Game");
        schedule("Rule", c.named_at_first ? "[" + std::to_string(game) + "]" : "[999]", 11 * 60,
                 13 * 60);
        make_monitor(held_countdowns());
        show("/usr/bin/terminal");
        std::optional<int64_t> warned_at;
        // The loop runs one poll past full_scan, so a warning due at the full read is still seen.
        // It stops at the first poll that warns.
        for (int64_t t = 0; t <= full_scan + 2000 && !warned_at; t += 2000) {
            for (const Step& step : c.steps) {
                if (step.at_ms == t) step.run();
            }
            // Reset before each poll, so the check below counts that poll's full reads only.
            processes().snapshots = 0;
            if (t == 0) {
                // Time 0 is a tick without moving either clock; every later step advances them by
                // 2 s first.
                monitor_->tick();
            } else {
                poll_after_ms(2000);
            }
            if (!c.lists_pids) {
                EXPECT_EQ(processes().snapshots, 1) << "at " << t;
            }
            if (!warned_keys().empty()) warned_at = t;
        }
        EXPECT_EQ(warned_at, c.warned_at_ms);
        EXPECT_THAT(warned_keys(), ElementsAre(game_path));
    }
}

TEST_F(ScheduleBackgroundTest, PollsWithNothingNewReadNoProcess) {
    int64_t game = app("/usr/games/game", "Game");
    schedule("Rule", "[" + std::to_string(game) + "]", 11 * 60, 13 * 60);
    processes().add_exe(10, "/usr/bin/terminal");
    processes().add_exe(11, "/usr/bin/editor");
    make_monitor(held_countdowns());
    show("/usr/bin/terminal");
    monitor_->tick();  // the schedule is live: everything is read once
    EXPECT_EQ(processes().snapshots, 1);
    processes().path_reads = 0;
    for (int i = 0; i < 5; ++i) poll_after_ms(2000);
    EXPECT_EQ(processes().snapshots, 1);
    // Processes already read at the first tick have their paths read no more while they stay.
    EXPECT_EQ(processes().path_reads, 0);
    // A program no schedule names starts: its path is read on its first polls only.
    processes().add_exe(20, "/usr/bin/calculator");
    for (int i = 0; i < 5; ++i) poll_after_ms(2000);
    EXPECT_EQ(processes().snapshots, 1);
    // A new process has its path read for exactly kNewProcessLooks polls. Five polls are enough to
    // cover them all, since the count matches.
    EXPECT_EQ(processes().path_reads, kNewProcessLooks);
    EXPECT_THAT(warned_keys(), IsEmpty());
}

TEST_F(ScheduleBackgroundTest, ARealProgramStartedBehindIsClosedAfterThePollThatFindsIt) {
    test::TempDir dir;
    // A file name of its own: the scan matches a program by its file name too,
    // and tests running beside this one start programs called "game".
    const auto folder = std::filesystem::canonical(dir.path());
    // The file lives inside a temporary folder, and its name ends in that folder's name.
    const auto path = folder / "games" / ("behind-" + folder.filename().string());
    // The system's own process list from here on (the fake is gone).
    use_real_processes();
    // The app row is keyed the way the monitor keys a program path, so the scan's key matches it.
    int64_t game = app(domain::program_key(path.string()), "Game");
    schedule("Rule", "[" + std::to_string(game) + "]", 11 * 60, 13 * 60);
    make_monitor(held_countdowns());
    show("/usr/bin/terminal");
    monitor_->tick();  // everything read: the game does not run yet
    EXPECT_THAT(warned_keys(), IsEmpty());

    // The copy starts running behind the terminal only now, after the first full read found
    // nothing.
    test::SleepingCopy running(path);
    poll_after_ms(2000);
    // The poll after the start finds it in the real process list and warns with its key.
    EXPECT_THAT(warned_keys(), ElementsAre(domain::program_key(path.string())));
    // Started again behind while the schedule is still live: closed at once.
    closes_it_then_a_restart_at_once(running, path);
}

}  // namespace
}  // namespace quorvel::services
