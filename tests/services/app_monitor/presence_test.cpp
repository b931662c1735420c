// Time away from the computer is not screen time: while the presence reader
// says the user is away, nothing is in front, nothing is counted and nothing
// is warned about or closed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/log.h"
#include "services/app_monitor/monitor_fixture.h"
#include "support/log_capture.h"

namespace quorvel::services {
namespace {

using platform::Absence;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kGame;
using test::kToday;

class PresenceTest : public test::BlockTest {
  protected:
    void set_away(Absence absence) { platform_.presence->current = absence; }
    static size_t lines_with(const test::LogCapture& logs, const std::string& text) {
        auto lines = logs.lines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.find(text) != std::string::npos;
        }));
    }
};

TEST_F(PresenceTest, AwayTimeIsNotCountedAndCountingResumesFromTheFirstPollBack) {
    struct Case {
        Absence reason;
        std::string name;
    };
    const Case cases[] = {
        {Absence::Idle, "idle"},
        {Absence::Locked, "locked"},
        {Absence::Asleep, "asleep"},
        {Absence::SwitchedOut, "switched_out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM foreground_usage; DELETE FROM usage_records; DELETE FROM apps");
        set_away(Absence::None);
        int64_t id = app(kGame, "Game");
        test::LogCapture logs;
        make_monitor();
        show(kGame);
        monitor_->tick();
        poll_after_ms(2000);
        poll_after_ms(2000);  // 4 s gathered, not written yet

        // The poll that finds the user away credits what gathered up to it,
        // once, as a switch to nothing does.
        events_.clear();
        set_away(c.reason);
        poll_after_ms(3000);
        EXPECT_EQ(fg_seconds(kGame, kToday), 7);
        EXPECT_EQ(tracked_seconds(id, kToday), 7);
        EXPECT_THAT(events_.payloads(kForegroundChangedEvent), ElementsAre(Json(nullptr)));
        ASSERT_EQ(events_.count(kUsageTickEvent), 1u);
        EXPECT_EQ(events_.payloads(kUsageTickEvent)[0]["current_app_exe"], Json(nullptr));
        EXPECT_EQ(events_.payloads(kUsageTickEvent)[0]["total_today_seconds"], 7);

        // Away for a minute, the program still on the screen: nothing counts,
        // and the address-bar reader is told nothing is in front either.
        events_.clear();
        for (int i = 0; i < 30; ++i) poll_after_ms(2000);
        EXPECT_EQ(fg_seconds(kGame, kToday), 7);
        EXPECT_EQ(events_.count(kUsageTickEvent), 0u);
        auto changed = events_.payloads(kForegroundChangedEvent);
        EXPECT_TRUE(
            std::all_of(changed.begin(), changed.end(), [](const Json& j) { return j.is_null(); }));
        auto latest = latest_->recent(SteadyTime(std::chrono::milliseconds(mono_ms_.load())));
        ASSERT_TRUE(latest.has_value());
        EXPECT_FALSE(latest->sample.has_value());

        // Back: the count starts at that poll, not at the last one before.
        set_away(Absence::None);
        events_.clear();
        poll_after_ms(2000);
        EXPECT_THAT(events_.payloads(kForegroundChangedEvent), ElementsAre(Json(kGame)));
        EXPECT_EQ(events_.count(kUsageTickEvent), 1u);
        EXPECT_EQ(fg_seconds(kGame, kToday), 7);
        for (int i = 0; i < 3; ++i) poll_after_ms(2000);
        EXPECT_EQ(fg_seconds(kGame, kToday), 13);

        EXPECT_EQ(lines_with(logs, "info [presence] away (" + c.name + "): screen time paused"),
                  1u);
        EXPECT_EQ(lines_with(logs, "info [presence] back: screen time resumes"), 1u);
    }
}

TEST_F(PresenceTest, NothingIsWarnedOrClosedWhileAwayAndTheReturnWarnsAtOnce) {
    int64_t game = app(kGame, "Game", 1, "hard");
    set_used(game, kToday, 61);
    int64_t chat = app("/usr/bin/chat", "Chat", 1, "soft");
    set_used(chat, kToday, 61);
    int64_t other = app("/usr/games/other", "Other");
    schedule("Rule", "[" + std::to_string(other) + "]", 11 * 60, 13 * 60);
    platform_.processes->add_exe(30, "/usr/games/other");
    set_away(Absence::Locked);
    make_monitor(held_countdowns());
    for (const std::string& in_front : {kGame, std::string("/usr/bin/chat")}) {
        show(in_front);
        poll_after_ms(2000);
        poll_after_ms(2000);
    }
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
    EXPECT_EQ(events_.count(kSoftBlockFiredEvent), 0u);
    EXPECT_EQ(countdowns_.scheduled(), 0u);
    // The process list is not even read.
    EXPECT_EQ(platform_.processes->snapshots, 0);
    EXPECT_EQ(platform_.processes->pid_listings, 0);

    // Back with the game in front: its warning, and the one for the program
    // the schedule names, read from the whole list, at the first poll.
    set_away(Absence::None);
    show(kGame);
    poll_after_ms(2000);
    std::vector<std::string> warned;
    for (const Json& w : events_.payloads(kHardBlockWarningEvent)) {
        warned.push_back(w["bundle_id"].get<std::string>());
    }
    EXPECT_THAT(warned, ElementsAre(kGame, "/usr/games/other"));
    EXPECT_EQ(platform_.processes->snapshots, 1);
}

TEST_F(PresenceTest, ACountdownThatEndsWhileTheUserIsAwayDoesNotClose) {
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 61);
    test::LogCapture logs;
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    ASSERT_EQ(events_.count(kHardBlockWarningEvent), 1u);

    set_away(Absence::Idle);
    poll_after_ms(2000);
    run_held(0);
    EXPECT_THAT(closed(), IsEmpty());
    EXPECT_FALSE(pending_.contains(id));
    EXPECT_EQ(events_.count(kHardBlockFiredEvent), 0u);
    EXPECT_TRUE(logs.contains("info hard-block for " + kGame + " skipped (user away)"));
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 1u);

    // Back: warned afresh at the first poll, with a countdown of its own.
    set_away(Absence::None);
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 2u);
    ASSERT_EQ(countdowns_.scheduled(), 2u);
    EXPECT_EQ(countdowns_.due_in(1), std::chrono::seconds(10));
    run_held(1);
    EXPECT_THAT(closed(), ElementsAre(kGame));
    EXPECT_EQ(events_.count(kHardBlockFiredEvent), 1u);
}

TEST_F(PresenceTest, WhereNothingCanTellOrTheSettingIsOffAwayTimeCounts) {
    struct Case {
        const char* what;
        std::function<void()> setup;
    };
    // The reader goes in the last case.
    const Case cases[] = {
        {"counting only present time switched off",
         [this] {
             platform_.presence->count_only_present = false;
             set_away(Absence::Idle);
         }},
        {"no presence reader", [this] { platform_.facilities.presence.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM foreground_usage");
        c.setup();
        test::LogCapture logs;
        make_monitor();
        show(kGame);
        monitor_->tick();
        for (int i = 0; i < 3; ++i) poll_after_ms(2000);
        EXPECT_EQ(fg_seconds(kGame, kToday), 6);
        EXPECT_EQ(events_.payloads(kForegroundChangedEvent).back(), Json(kGame));
        EXPECT_FALSE(logs.contains("[presence]"));
    }
}

}  // namespace
}  // namespace quorvel::services
