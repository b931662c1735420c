// The monitor checks limits from memory; the commands that change apps and
// their limits must reach that copy before the next poll.
#include <gtest/gtest.h>

#include "support/monitored_limits.h"

namespace quorvel::app {
namespace {

class LimitCommandsTest : public test::MonitoredLimitsTest {};

TEST_F(LimitCommandsTest, ALimitChangeThroughACommandIsSeenByTheNextPoll) {
    // 400 s used today under a soft limit of 10 minutes.
    exec(
        "INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes, block_mode) "
        "VALUES ('" +
        test::kGame + "', 'Game', 'other', 10, 'soft')");
    exec("INSERT INTO usage_records (app_id, date, seconds) VALUES (1, '2025-03-10', 400)");
    ASSERT_FALSE(poll_prompts());
    struct Step {
        const char* command;
        const char* args;
        bool prompts;
    };
    const Step steps[] = {
        {"update_app_block_schedule",
         R"({"id": 1, "minutes": 1, "daysOfWeek": 127, "warningMinutes": 5})", true},
        {"update_app_block_mode", R"({"id": 1, "mode": "none"})", false},
        {"update_app_block_mode", R"({"id": 1, "mode": "soft"})", true},
        {"add_daily_limit_extra", R"({"id": 1, "minutes": 10})", false},
        {"update_app_block_schedule",
         R"({"id": 1, "minutes": 1, "daysOfWeek": 2, "warningMinutes": 5})", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " " + step.args);
        ok(step.command, step.args);
        EXPECT_EQ(poll_prompts(), step.prompts);
    }
}

TEST_F(LimitCommandsTest, AppsAddedOrWipedThroughCommandsReachTheMonitorsCopy) {
    auto tracked = [&] {
        auto app = services_.limits->app_of(db_, test::kGame);
        EXPECT_TRUE(app.has_value());
        return app && *app ? (*app)->display_name : std::string("none");
    };
    EXPECT_EQ(tracked(), "none");
    // Any write through the shared connection reaches it, a command's or not.
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('d:\\other\\game.exe', 'Behind')");
    EXPECT_EQ(tracked(), "Behind");
    ok("add_manual_app", R"({"bundleId": "C:\\Games\\Game.exe", "displayName": "Game"})");
    EXPECT_EQ(tracked(), "Game");
    ok("factory_reset");
    EXPECT_EQ(tracked(), "none");
}

}  // namespace
}  // namespace quorvel::app
