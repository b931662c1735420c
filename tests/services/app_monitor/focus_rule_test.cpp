// The running focus session closes the programs it lists during its focus
// phases, through the hard-block countdown, in front or behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "domain/focus_block/focus_block.h"
#include "domain/foreground/program_key.h"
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

// The focus session's profile id. Stored sessions use it, and a focus rule's hit carries it as its
// source.
constexpr int64_t kProfile = 5;

class FocusRuleTest : public test::BlockTest {
  protected:
    // A 25-minute focus phase of profile 5 that began a minute ago, then a
    // 5-minute break, two cycles.
    domain::FocusBlock session(std::vector<int64_t> app_ids, bool locked = false) {
        // Built relative to the wall clock at call time, so the session sits 60 seconds into its
        // first focus phase, with 24 minutes still to go.
        domain::FocusBlock block;
        block.profile_id = kProfile;
        block.name = "Deep work";
        block.locked = locked;
        block.app_ids = std::move(app_ids);
        block.focus_seconds = 25 * 60;
        block.break_seconds = 5 * 60;
        block.cycles = 2;
        block.phase_started_ms = now_ms() - 60'000;
        block.phase_seconds = 25 * 60;
        // The lock spans focus, break and focus: 55 minutes from the phase start, which covers
        // both cycles.
        if (locked) block.locked_until_ms = block.phase_started_ms + (25 + 5 + 25) * 60'000;
        return block;
    }
    void store(const domain::FocusBlock& block) {
        auto guard = db_->lock();
        ASSERT_TRUE(domain::write_focus_block(*guard, block).has_value());
    }
    void forget() {
        auto guard = db_->lock();
        ASSERT_TRUE(domain::forget_focus_block(*guard).has_value());
    }
    static int64_t now_ms() { return static_cast<int64_t>(unix_ms_now()); }
    // Moves both clocks to `at_ms` (Unix ms, whole seconds), then polls.
    void poll_at_ms(int64_t at_ms) { poll_after_ms(at_ms - now_ms()); }
    // The payload a focus close sends: its limit is 0 and it carries the session's name in the
    // focus_name slot.
    Json focus_hit(int64_t app_id, int64_t used = 0) {
        LimitHit hit{BlockKind::Focus, app_id, kGame, used, 0, "Game", {}, {}, "Deep work", {}};
        return to_json(hit);
    }
};

TEST_F(FocusRuleTest, AFocusPhaseWarnsClosesAndClosesARestartAtOnceUntilItsBreak) {
    int64_t id = app(kGame, "Game");
    set_used(id, test::kToday, 42);
    domain::FocusBlock block = session({id});
    store(block);
    test::LogCapture logs;
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    // While the first countdown is held, a later poll neither warns again nor schedules another
    // countdown.
    poll_after_ms(2000);  // no second warning while it counts down
    EXPECT_THAT(events_.payloads(kHardBlockWarningEvent), ElementsAre(focus_hit(id, 42)));
    ASSERT_EQ(countdowns_.scheduled(), 1u);
    // The first close in a run warns and waits 10 seconds before closing.
    EXPECT_EQ(countdowns_.due_in(0), std::chrono::seconds(10));
    EXPECT_TRUE(logs.contains("info hard-block warning for " + kGame +
                              " (focus session 'Deep work' blocks it)"));
    run_held(0);
    EXPECT_THAT(closed(), ElementsAre(kGame));
    EXPECT_THAT(events_.payloads(kHardBlockFiredEvent), ElementsAre(focus_hit(id, 42)));

    // Started again in the same focus phase: closed at once, without a warning.
    show(kGame, 43);
    // After a 31-second poll the restarted program is caught in the same run. Its countdown is due
    // in 0 ms and no new warning is sent.
    poll_after_ms(31'000);
    ASSERT_EQ(countdowns_.scheduled(), 2u);
    EXPECT_EQ(countdowns_.due_in(1), std::chrono::milliseconds(0));
    run_held(1);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_TRUE(
        logs.contains("info hard-block for " + kGame +
                      ": closing again at once (focus session 'Deep work' still blocks it)"));

    // The focus phase ends by the clock alone: its break closes nothing.
    const int64_t break_at = block.phase_started_ms + 25 * 60'000;
    show(kGame, 44);
    // Polling at 1 second into the break and again 31 seconds later schedules no countdown,
    // because a break closes nothing.
    poll_at_ms(break_at + 1000);
    poll_after_ms(31'000);
    EXPECT_EQ(countdowns_.scheduled(), 2u);

    // The next focus phase is a new run: warned afresh, not closed at once.
    poll_at_ms(break_at + 5 * 60'000 + 1000);
    ASSERT_EQ(countdowns_.scheduled(), 3u);
    EXPECT_EQ(countdowns_.due_in(2), std::chrono::seconds(10));
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 2u);
}

TEST_F(FocusRuleTest, OnlyAFocusPhaseOfARunningSessionThatListsTheAppCloses) {
    struct Case {
        const char* what;
        std::function<void(domain::FocusBlock&, int64_t id)> shape;  // of the stored session
        bool stored;
        bool closes;
    };
    // The paused phase still closes the program. The last case's 30-second phase began 60 seconds
    // ago with one cycle and no break, so the session has nothing left to run.
    const Case cases[] = {
        {"a focus phase listing it", [](domain::FocusBlock&, int64_t) {}, true, true},
        {"a paused focus phase",
         [](domain::FocusBlock& b, int64_t) { b.paused_at_ms = b.phase_started_ms + 30'000; }, true,
         true},
        {"a break",
         [](domain::FocusBlock& b, int64_t) {
             b.phase = domain::kPhaseBreak;
             b.phase_seconds = 5 * 60;
         },
         true, false},
        {"another app listed", [](domain::FocusBlock& b, int64_t) { b.app_ids = {999}; }, true,
         false},
        {"no app listed", [](domain::FocusBlock& b, int64_t) { b.app_ids.clear(); }, true, false},
        {"its last phase over",
         [](domain::FocusBlock& b, int64_t) {
             b.cycles = 1;
             b.break_seconds = 0;
             b.phase_seconds = 30;
         },
         true, false},
        {"no session", [](domain::FocusBlock&, int64_t) {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM apps; DELETE FROM app_settings");
        events_.clear();
        int64_t id = app(kGame, "Game");
        domain::FocusBlock block = session({id});
        c.shape(block, id);
        if (c.stored) store(block);
        // The countdown queue is not cleared between cases, so each case counts only what it adds
        // and drains the queue at its end.
        size_t before = countdowns_.scheduled();
        make_monitor(held_countdowns());
        show(kGame);
        monitor_->tick();
        poll_after_ms(2000);
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), c.closes ? 1u : 0u);
        EXPECT_EQ(countdowns_.scheduled(), before + (c.closes ? 1u : 0u));
        countdowns_.run_all();
    }
}

TEST_F(FocusRuleTest, CancellingSparesTheProgramForThePhaseOnlyWhenTheSessionIsNotLocked) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "not locked");
        exec("DELETE FROM apps; DELETE FROM app_settings");
        events_.clear();
        countdowns_.clear();
        int64_t id = app(kGame, "Game");
        store(session({id}, locked));
        make_monitor(held_countdowns());
        show(kGame);
        monitor_->tick();
        ASSERT_EQ(countdowns_.scheduled(), 1u);
        // Cancelling the pending close keeps the program open. An unlocked session then leaves it
        // alone for the rest of the phase, while a locked one warns again at its next poll.
        EXPECT_TRUE(pending_.cancel(id));  // "keep the app open"
        run_held(0);
        poll_after_ms(2000);
        poll_after_ms(2000);
        // A locked session warns again at the next poll; an unlocked one lets it be.
        EXPECT_EQ(events_.count(kHardBlockWarningEvent), locked ? 2u : 1u);
        // The page offers no cancel for a locked session's warning.
        for (const Json& w : events_.payloads(kHardBlockWarningEvent)) {
            // locked_until_ms appears in a warning only for a locked session, which is how the
            // page knows to offer no cancel.
            EXPECT_EQ(w.contains("locked_until_ms"), locked) << w.dump();
        }
        EXPECT_THAT(closed(), IsEmpty());
        countdowns_.run_all();
    }
}

TEST_F(FocusRuleTest, TheCountdownSkipsWhenTheFocusPhaseEndedMeanwhile) {
    struct Case {
        const char* what;
        std::function<void(domain::FocusBlock&)> change;  // during the countdown
    };
    const Case cases[] = {
        {"the session ended", [this](domain::FocusBlock&) { forget(); }},
        {"a break began",
         [this](domain::FocusBlock& b) {
             b.phase = domain::kPhaseBreak;
             b.phase_started_ms = now_ms();
             b.phase_seconds = 5 * 60;
             store(b);
         }},
        {"the app left the list",
         [this](domain::FocusBlock& b) {
             b.app_ids = {999};
             store(b);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM apps; DELETE FROM app_settings");
        events_.clear();
        int64_t id = app(kGame, "Game");
        domain::FocusBlock block = session({id});
        store(block);
        test::LogCapture logs;
        make_monitor(held_countdowns());
        // Taken after make_monitor, so the index passed to run_held points at this case's
        // countdown.
        size_t before = countdowns_.scheduled();
        show(kGame);
        monitor_->tick();
        ASSERT_EQ(countdowns_.scheduled(), before + 1);
        // The stored session changes while the countdown is held. When it fires, the rule is
        // checked again and the close is skipped.
        c.change(block);
        run_held(before);
        EXPECT_TRUE(logs.contains("info hard-block for " + kGame + " skipped (focus phase over)"));
        EXPECT_THAT(closed(), IsEmpty());
        // A skipped close also leaves nothing pending for the app.
        EXPECT_FALSE(pending_.contains(id));
    }
}

TEST_F(FocusRuleTest, ARealProgramBehindIsClosedAndClosedAgainWhenStartedAgain) {
    test::TempDir dir;
    // A file name of its own: tests running beside this one start programs too.
    const auto folder = std::filesystem::canonical(dir.path());
    // The folder's own name is part of the file name, which keeps this copy apart from programs
    // started by other tests.
    const auto path = folder / "apps" / ("focus-" + folder.filename().string());
    use_real_processes();
    const std::string key = domain::program_key(path.string());
    int64_t id = app(key, "Game");
    test::SleepingCopy running(path);
    store(session({id}));
    make_monitor(held_countdowns());
    // With another program in front, the listed program can only be reached as a background
    // process.
    show("/usr/bin/terminal");
    monitor_->tick();
    EXPECT_THAT(warned_keys(), ElementsAre(key));
    // Started again while the focus phase lasts: closed at once.
    closes_it_then_a_restart_at_once(running, path);
}

}  // namespace
}  // namespace quorvel::services
