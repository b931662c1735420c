// The tray's first line while a lock is in force: what it says, and that it
// follows the lock as it is written, as the minutes pass and as it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/tray.h"
#include "db/repo/block_timers.h"
#include "db/repo/sites.h"
#include "domain/focus_block/focus_block.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/fake_shell.h"
#include "support/manual_timers.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;

class TrayLockTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2025-03-10T12:00:00Z");
        state_ = std::make_unique<AppState>(db_);
        context_ = *app::generate_context({});
    }
    AppHandle app() { return AppHandle{*state_, shell_, context_}; }
    static int64_t now_ms() { return static_cast<int64_t>(unix_ms_now()); }

    // A locked session that ends `minutes` from now.
    void lock_session(int64_t minutes) {
        domain::FocusBlock block;
        block.profile_id = 2;
        block.name = "Deep work";
        block.locked = true;
        block.focus_seconds = minutes * 60;
        block.cycles = 1;
        block.phase_started_ms = now_ms();
        block.phase_seconds = minutes * 60;
        block.locked_until_ms = domain::planned_end_ms(block);
        auto guard = db_->lock();
        ASSERT_TRUE(domain::write_focus_block(*guard, block).has_value());
    }
    void end_session() {
        auto guard = db_->lock();
        ASSERT_TRUE(domain::forget_focus_block(*guard).has_value());
    }
    // The menu's lines as the shell was last given them.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& item : shell_.menu) out.push_back(item.id + ":" + item.text);
        return out;
    }

    test::ScopedTz tz_{"UTC"};
    test::FakeClock clock_;
    test::FakeShell shell_;
    test::ManualTimers timers_;
    std::unique_ptr<AppState> state_;
    shell::AppContext context_;
};

TEST_F(TrayLockTest, TheLockLineSaysHowLongTheLockThatEndsLastRuns) {
    struct Case {
        const char* what;
        int64_t session_minutes;      // 0: none
        int64_t timed_block_minutes;  // a locked timed block of news.example.com; 0: none
        const char* line;             // empty: no line
    };
    const Case cases[] = {
        {"no lock", 0, 0, ""},
        {"a locked session within the hour", 25, 0, "Locked · 25 min left — Deep work"},
        {"a locked session beyond the hour", 90, 0, "Locked until 13:30 — Deep work"},
        {"a locked timed block", 0, 45, "Locked · 45 min left — news.example.com"},
        {"the one that ends last", 25, 45, "Locked · 45 min left — news.example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM app_settings; DELETE FROM blocked_websites");
        if (c.session_minutes > 0) lock_session(c.session_minutes);
        if (c.timed_block_minutes > 0) {
            auto guard = db_->lock();
            ASSERT_TRUE(db::add_blocked_website(*guard, "news.example.com").has_value());
            auto id = db::find_blocked_website_id_any_case(*guard, "news.example.com");
            ASSERT_TRUE(id && *id);
            ASSERT_TRUE(db::set_blocked_until(*guard, **id,
                                              now_ms() / 1000 + c.timed_block_minutes * 60, true)
                            .has_value());
        }
        auto line = tray_lock_line(db_, now_ms());
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->value_or(""), c.line);
    }
}

TEST_F(TrayLockTest, TheMenuFollowsTheLockAsItStartsCountsDownAndEnds) {
    lock_session(3);
    ASSERT_TRUE(build_tray(app(), &timers_).has_value());
    EXPECT_THAT(lines(),
                ElementsAre("lock:Locked · 3 min left — Deep work", ":", "show:Show Quorvel",
                            "focus:Start focus", "pause:Pause focus", ":", "quit:Quit"));
    // Chosen, the line does nothing.
    shell_.calls.clear();
    shell_.tray->on_menu_event("lock");
    EXPECT_TRUE(shell_.calls.empty());

    // Each minute the line is read again.
    clock_.advance_seconds(60);
    timers_.advance(std::chrono::minutes(1));
    EXPECT_EQ(lines().front(), "lock:Locked · 2 min left — Deep work");

    // Ended early by a write, the line goes at once, without waiting for the minute.
    end_session();
    EXPECT_EQ(lines().front(), "show:Show Quorvel");
    // A new lock shows at once too.
    lock_session(90);
    EXPECT_EQ(lines().front(), "lock:Locked until 13:31 — Deep work");
    // The minute goes on ticking.
    EXPECT_EQ(timers_.waiting(), 1u);
}

}  // namespace
}  // namespace quorvel::app
