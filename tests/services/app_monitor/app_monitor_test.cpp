#include "services/app_monitor/app_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/foreground/program_key.h"
#include "services/app_monitor/monitor_fixture.h"
#include "support/log_capture.h"

namespace quorvel::services {
namespace {

using test::FakeForeground;
using ::testing::ElementsAre;

using test::kGame;
using test::kToday;
const std::string kEditor = "c:\\tools\\editor.exe";

TEST(MonitorSampleTest, LowerCasesThePathAndWorksOutTheStem) {
    struct Case {
        std::string raw_path;
        std::string exe_path;
        std::string stem;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Foo\\Foo.EXE", "c:\\program files\\foo\\foo.exe", "foo"},
        {"/usr/bin/Code", "/usr/bin/code", "code"},
        {"C:\\Data\\Archive.Tar.GZ", "c:\\data\\archive.tar.gz", "archive.tar"},
        {"/home/u/.Hidden", "/home/u/.hidden", ".hidden"},
        {"D:\\ÄPFEL\\ÜBER.exe", "d:\\äpfel\\über.exe", "über"},
        {"C:\\Folder\\", "c:\\folder\\", "Unknown"},
        {"/opt/..", "/opt/..", "Unknown"},
    };
    // The monitor's sampler reuses the key of an unchanged path: one sampler
    // through every case, each seen twice, answers as a fresh sample does.
    domain::ProgramKeys keys;
    for (const auto& c : cases) {
        FakeForeground reader;
        reader.current = platform::ForegroundSample{c.raw_path, "Mixed Case Title", "x", 7};
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            auto sample = pass == 0 ? domain::sample_foreground(&reader) : keys.sample(&reader);
            ASSERT_TRUE(sample.has_value()) << c.raw_path;
            EXPECT_EQ(sample->exe_path, c.exe_path);
            EXPECT_EQ(sample->exe_stem, c.stem) << c.raw_path;
            EXPECT_EQ(sample->title, "Mixed Case Title");
            EXPECT_EQ(sample->pid, 7u);
        }
    }
}

TEST(MonitorSampleTest, NoReaderNoWindowOrAnEmptyPathIsNoSample) {
    EXPECT_FALSE(domain::sample_foreground(nullptr).has_value());
    FakeForeground reader;
    EXPECT_FALSE(domain::sample_foreground(&reader).has_value());
    reader.current = platform::ForegroundSample{"", "title", "", 1};
    EXPECT_FALSE(domain::sample_foreground(&reader).has_value());
}

class AppMonitorTest : public test::MonitorTest {};

TEST_F(AppMonitorTest, FlushesOnEveryThirdPollAndCountsNoSecondTwice) {
    int64_t id = app(kGame, "Game");
    make_monitor();
    show("C:\\Games\\Game.exe");
    monitor_->tick();  // arrives
    std::vector<int64_t> written;
    for (int poll = 1; poll <= 6; ++poll) {
        poll_after_ms(2000);
        written.push_back(fg_seconds(kGame, kToday));
    }
    EXPECT_THAT(written, ElementsAre(0, 0, 6, 6, 6, 12));
    show(kEditor);
    poll_after_ms(2000);  // leaves: the remaining 2 s
    EXPECT_EQ(fg_seconds(kGame, kToday), 14);
    EXPECT_EQ(tracked_seconds(id, kToday), 14);
    EXPECT_EQ(fg_seconds(kEditor, kToday), 0);

    // A tick on arrival, on each flush and on the switch; foreground-changed on every poll.
    EXPECT_EQ(events_.count(kUsageTickEvent), 4u);
    auto changed = events_.payloads(kForegroundChangedEvent);
    ASSERT_EQ(changed.size(), 8u);
    EXPECT_EQ(changed[6], Json(kGame));
    EXPECT_EQ(changed[7], Json(kEditor));
    EXPECT_EQ(monitor_->polls(), 8u);
    auto last_tick = events_.payloads(kUsageTickEvent).back();
    EXPECT_EQ(last_tick.dump(), Json({{"date", kToday},
                                      {"total_today_seconds", 14},
                                      {"current_app_exe", kEditor},
                                      {"current_app_name", "editor"},
                                      {"current_app_seconds_today", 0},
                                      {"generated_at", unix_now()}})
                                    .dump());
}

TEST_F(AppMonitorTest, DropsTheFractionOfEachFlush) {
    make_monitor();
    show(kGame);
    monitor_->tick();
    // Polls 2.3 s apart: flushes of 6 at 6.9 s and 13.8 s, then 2 of the 2.3 s left.
    for (int poll = 1; poll <= 6; ++poll) poll_after_ms(2300);
    EXPECT_EQ(fg_seconds(kGame, kToday), 12);
    show_nothing();
    poll_after_ms(2300);
    EXPECT_EQ(fg_seconds(kGame, kToday), 14);
}

TEST_F(AppMonitorTest, EachPollLeavesItsSampleForTheAddressBarReader) {
    struct Case {
        const char* what;
        std::optional<std::string> shown;
        std::optional<std::string> key;  // the sample left: its program key
        std::string stem;
    };
    const Case cases[] = {
        {"a program", "C:\\Games\\Game.EXE", kGame, "game"},
        // Counted as nothing, but still what is in front.
        {"our own window", "/OPT/Quorvel/Quorvel", "/opt/quorvel/quorvel", "quorvel"},
        {"nothing", std::nullopt, std::nullopt, ""},
    };
    make_monitor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shown) {
            show(*c.shown);
        } else {
            show_nothing();
        }
        poll_after_ms(2000);
        const SteadyTime polled(std::chrono::milliseconds(mono_ms_.load()));
        auto latest = latest_->recent(polled);
        ASSERT_TRUE(latest.has_value());
        EXPECT_EQ(latest->taken, polled);
        ASSERT_EQ(latest->sample.has_value(), c.key.has_value());
        if (c.key) {
            EXPECT_EQ(latest->sample->exe_path, *c.key);
            EXPECT_EQ(latest->sample->exe_stem, c.stem);
            EXPECT_EQ(latest->sample->pid, 42u);
        }
        // Once the monitor has missed two polls it is not trusted any more.
        EXPECT_TRUE(latest_->recent(polled + domain::kLatestForegroundMaxAge).has_value());
        EXPECT_FALSE(
            latest_->recent(polled + domain::kLatestForegroundMaxAge + std::chrono::milliseconds(1))
                .has_value());
    }
}

TEST_F(AppMonitorTest, OwnWindowInFrontCountsAsNothingInFront) {
    make_monitor();
    show(kGame);
    monitor_->tick();
    show("/OPT/Quorvel/Quorvel");  // lower-cased, it is our own executable
    poll_after_ms(3000);
    EXPECT_EQ(fg_seconds(kGame, kToday), 3);
    EXPECT_EQ(fg_seconds("/opt/quorvel/quorvel", kToday), 0);
    EXPECT_EQ(events_.payloads(kForegroundChangedEvent).back(), Json(nullptr));
    auto tick = events_.payloads(kUsageTickEvent).back();
    EXPECT_EQ(tick["current_app_exe"], Json(nullptr));
    EXPECT_EQ(tick["current_app_name"], Json(nullptr));
    EXPECT_EQ(tick["current_app_seconds_today"], 0);
    EXPECT_EQ(tick["total_today_seconds"], 3);

    // Nothing in front stays nothing: no switch, no tick.
    size_t ticks = events_.count(kUsageTickEvent);
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kUsageTickEvent), ticks);
}

TEST_F(AppMonitorTest, ProgramPathThatIsNotUtf8IsCreditedAndLimitedUnderItsKey) {
    // A Linux path is bytes: the folder's and the file's names here are not UTF-8.
    const std::string raw = "/opt/b\xff/App\xfe";
    const std::string key = "/opt/b\xEF\xBF\xBD/app\xEF\xBF\xBD";
    int64_t id = app(key, "App", 1, "hard");
    set_used(id, kToday, 58);
    make_monitor();
    show(raw);
    monitor_->tick();
    for (int poll = 1; poll <= 6; ++poll) poll_after_ms(2000);

    // Both flushes were stored, under the key, and reached the tracked app.
    EXPECT_EQ(fg_seconds(key, kToday), 12);
    EXPECT_EQ(tracked_seconds(id, kToday), 70);
    EXPECT_EQ(events_.payloads(kForegroundChangedEvent).back(), Json(key));
    // Its limit fires under that key; the closer is handed the path's own bytes.
    ASSERT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_EQ(events_.payloads(kHardBlockWarningEvent)[0]["bundle_id"], Json(key));
    EXPECT_TRUE(test::wait_for([&] { return closed() == std::vector<std::string>{raw}; }));
}

TEST_F(AppMonitorTest, SecondsGatheredOverMidnightGoToTheNewDay) {
    clock_.set("2025-03-10T23:59:58Z");
    make_monitor();
    show(kGame);
    monitor_->tick();
    poll_after_ms(6000);  // 00:00:04 the next day
    EXPECT_EQ(fg_seconds(kGame, "2025-03-10"), 0);
    EXPECT_EQ(fg_seconds(kGame, "2025-03-11"), 6);
    EXPECT_EQ(events_.payloads(kUsageTickEvent).back()["date"], "2025-03-11");
}

TEST_F(AppMonitorTest, SwitchWithinTheSameSecondWritesNothing) {
    make_monitor();
    show(kGame);
    monitor_->tick();
    show(kEditor);
    poll_after_ms(900);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM foreground_usage"), 0);
    EXPECT_EQ(events_.count(kUsageTickEvent), 2u);  // the switch still tells the page
    show(kGame);
    poll_after_ms(1500);
    EXPECT_EQ(fg_seconds(kEditor, kToday), 1);
}

TEST_F(AppMonitorTest, PathsThatDifferOnlyInCaseAreOneProgram) {
    make_monitor();
    show("C:\\Games\\GAME.exe");
    monitor_->tick();
    show("c:\\games\\game.EXE");
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kUsageTickEvent), 1u);
    poll_after_ms(4000);
    EXPECT_EQ(fg_seconds(kGame, kToday), 6);
}

TEST_F(AppMonitorTest, MatchesTrackedAppsByPathThenFileNameThenDisplayName) {
    struct Case {
        std::string bundle_id;
        std::string display_name;
        bool tracked;
        bool via_display_name;
    };
    const Case cases[] = {
        {kGame, "Something", true, false},
        {"game.exe", "Something", true, false},
        {"d:\\other\\game.exe,0", "Something", true, false},
        {"d:\\other\\game.com", "GAME", true, true},
        {"d:\\other\\mygame.exe", "Other", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle_id);
        exec("DELETE FROM usage_records; DELETE FROM apps; DELETE FROM foreground_usage");
        int64_t id = app(c.bundle_id, c.display_name);
        test::LogCapture logs;
        make_monitor();
        show(kGame);
        monitor_->tick();
        show_nothing();
        poll_after_ms(3000);
        EXPECT_EQ(fg_seconds(kGame, kToday), 3);
        EXPECT_EQ(tracked_seconds(id, kToday), c.tracked ? 3 : 0);
        EXPECT_EQ(logs.contains("info tracked-app match via display name for " + kGame +
                                " (matched id=" + std::to_string(id) + ", display='" +
                                c.display_name + "')"),
                  c.via_display_name);
    }
}

TEST_F(AppMonitorTest, WithoutAReaderNothingIsEverInFront) {
    platform_.facilities.foreground.reset();
    make_monitor();
    monitor_->tick();
    poll_after_ms(6000);
    EXPECT_THAT(events_.payloads(kForegroundChangedEvent),
                ElementsAre(Json(nullptr), Json(nullptr)));
    EXPECT_EQ(events_.count(kUsageTickEvent), 0u);
}

TEST_F(AppMonitorTest, ForegroundChangedTellsWhatIsInFrontOnEveryPoll) {
    make_monitor();
    struct Poll {
        std::optional<std::string> in_front;
        std::vector<Json> sent;  // foreground-changed on this poll
    };
    const Poll polls[] = {
        {std::nullopt, {Json(nullptr)}},
        {std::nullopt, {Json(nullptr)}},
        {"C:\\Games\\Game.exe", {Json(kGame)}},
        {"c:\\games\\GAME.EXE", {Json(kGame)}},  // the same program, keyed the same
        {kGame, {Json(kGame)}},
        {"/OPT/Quorvel/Quorvel", {Json(nullptr)}},  // our own window: nothing in front
        {std::nullopt, {Json(nullptr)}},
        {kEditor, {Json(kEditor)}},
        {kGame, {Json(kGame)}},
    };
    for (size_t i = 0; i < std::size(polls); ++i) {
        SCOPED_TRACE(i);
        if (polls[i].in_front) {
            show(*polls[i].in_front);
        } else {
            show_nothing();
        }
        events_.clear();
        poll_after_ms(2000);
        EXPECT_EQ(events_.payloads(kForegroundChangedEvent), polls[i].sent);
    }
}

TEST_F(AppMonitorTest, PollsThatWriteNothingRunNoStatement) {
    struct Case {
        const char* what;
        std::optional<int64_t> limit;
        const char* mode;
        int64_t used;
        int64_t days;
        size_t soft_prompts;  // over the two counted polls
    };
    const Case cases[] = {
        {"untracked program", std::nullopt, "", 0, 127, 0},
        {"tracked, no limit", std::nullopt, "hard", 500, 127, 0},
        {"under a hard limit", 60, "hard", 60, 127, 0},
        {"under a soft limit", 60, "soft", 3599, 127, 0},
        {"limit not on Mondays", 1, "hard", 5000, 126, 0},
        {"over a soft limit", 1, "soft", 5000, 127, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM usage_records; DELETE FROM apps; DELETE FROM foreground_usage");
        if (*c.mode != '\0') {
            int64_t id = app(kGame, "Game", c.limit, c.mode, c.days);
            set_used(id, kToday, c.used);
        }
        make_monitor();
        show(kGame);
        monitor_->tick();  // arrives: reads what it needs
        events_.clear();
        test::StatementCounter statements(db_);
        // 2 s and 4 s gathered: below the flush, so nothing is written.
        poll_after_ms(2000);
        poll_after_ms(2000);
        EXPECT_EQ(statements.count(), 0);
        EXPECT_EQ(events_.count(kSoftBlockFiredEvent), c.soft_prompts);
        // The flush still writes, and the check after it sees the seconds.
        poll_after_ms(2000);
        EXPECT_GT(statements.count(), 0);
        EXPECT_EQ(fg_seconds(kGame, kToday), 6);
    }
}

TEST_F(AppMonitorTest, TheLimitStepSeesTheSecondsItCredited) {
    // 55 s used of a 1-minute hard limit: over once the flush of 6 s is stored.
    int64_t id = app(kGame, "Game", 1, "hard");
    set_used(id, kToday, 55);
    make_monitor(held_countdowns());
    show(kGame);
    monitor_->tick();
    poll_after_ms(2000);
    poll_after_ms(2000);
    EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
    poll_after_ms(2000);  // flushes 6 s
    ASSERT_EQ(events_.count(kHardBlockWarningEvent), 1u);
    EXPECT_EQ(events_.payloads(kHardBlockWarningEvent)[0]["seconds_used"], 61);
}

TEST_F(AppMonitorTest, StopCreditsTheSecondsGatheredSoFar) {
    make_monitor();
    show(kGame);
    ASSERT_TRUE(monitor_->start().has_value());
    ASSERT_TRUE(monitor_->start().has_value());  // already running: no second thread
    ASSERT_TRUE(test::wait_for([&] { return events_.count(kForegroundChangedEvent) == 1; }));
    mono_ms_ += 3000;
    monitor_->stop();
    monitor_->stop();
    EXPECT_EQ(fg_seconds(kGame, kToday), 3);
    EXPECT_EQ(events_.count(kForegroundChangedEvent), 1u);
}

}  // namespace
}  // namespace quorvel::services
