// save_app_limit over a real database file: one call tracks the program when
// needed and stores the whole limit, refuses what the commands it stands for
// refuse with their texts, leaves nothing behind when it refuses, and the
// monitor's next poll sees what it saved.
#include <gtest/gtest.h>

#include "support/monitored_limits.h"

namespace quorvel::app {
namespace {

// Uses the ok, call, exec, scalar and poll_prompts helpers of MonitoredLimitsTest over a real
// database file.
class LimitSaveTest : public test::MonitoredLimitsTest {
  protected:
    // Every stored app, as the page reads them.
    Json apps() { return ok("list_apps").value; }

    // A tracked app with a 30-minute soft limit on weekdays, warned 10 minutes ahead.
    int64_t tracked_slack() {
        exec(
            "INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes, block_mode, "
            "block_days_of_week, block_warning_minutes) "
            "VALUES ('/usr/lib/slack/slack', 'Slack', 'social', 30, 'soft', 31, 10)");
        // The insert gives no id, so the test looks the id up by display name.
        return scalar("SELECT id FROM apps WHERE display_name = 'Slack'");
    }
};

// The argument object with every key the page sends; `changes` replaces some.
std::string limit_args(const Json& changes) {
    // Every key the page sends is present, null unless a case changes it, so save_app_limit sees
    // the same shape of object as from the page.
    Json args = {{"id", nullptr},
                 {"bundleId", nullptr},
                 {"displayName", nullptr},
                 {"category", nullptr},
                 {"minutes", nullptr},
                 {"daysOfWeek", nullptr},
                 {"warningMinutes", nullptr},
                 {"blockMode", nullptr}};
    for (const auto& [key, value] : changes.items()) args[key] = value;
    return dump_json(args);
}

// The cases share one database and run in order. The second and third change the Slack row left by
// the one before; the last two each track a new program.
TEST_F(LimitSaveTest, SavesTheWholeLimitOfATrackedAppOrOfAProgramItTracksFirst) {
    int64_t slack = tracked_slack();
    struct Case {
        const char* what;
        Json args;
        // The keys of the answered app that the call decides.
        Json expected;
    };
    // The removal sets no minutes and no mode. The limit becomes null and the mode "none", and the
    // days 96 and warning 15 from the case before stay as they were.
    const Case cases[] = {
        {"a new limit on a tracked app, soft when no mode is given",
         {{"id", slack}, {"minutes", 45}, {"daysOfWeek", 127}, {"warningMinutes", 5}},
         {{"id", slack},
          {"display_name", "Slack"},
          {"category", "social"},
          {"daily_limit_minutes", 45},
          {"block_mode", "soft"},
          {"block_days_of_week", 127},
          {"block_warning_minutes", 5}}},
        {"days, warning and a hard mode",
         {{"id", slack},
          {"minutes", 45},
          {"daysOfWeek", 96},
          {"warningMinutes", 15},
          {"blockMode", "hard"}},
         {{"block_mode", "hard"}, {"block_days_of_week", 96}, {"block_warning_minutes", 15}}},
        {"a removal keeps the days and the warning",
         {{"id", slack}},
         {{"daily_limit_minutes", nullptr},
          {"block_mode", "none"},
          {"block_days_of_week", 96},
          {"block_warning_minutes", 15}}},
        {"an untracked program, tracked as add_manual_app does, with its category",
         {{"bundleId", "  C:\\Games\\Game.EXE "},
          {"displayName", " Game "},
          {"category", "games"},
          {"minutes", 20},
          {"daysOfWeek", 31},
          {"warningMinutes", 2},
          {"blockMode", "hard"}},
         {{"bundle_id", test::kGame},
          {"display_name", "Game"},
          {"category", "games"},
          {"daily_limit_minutes", 20},
          {"block_mode", "hard"},
          {"block_days_of_week", 31},
          {"block_warning_minutes", 2}}},
        {"a program without a name or category, named after its file",
         {{"bundleId", "/usr/bin/Inkscape"}, {"minutes", 60}},
         {{"bundle_id", "/usr/bin/inkscape"},
          {"display_name", "inkscape"},
          {"category", "other"},
          {"daily_limit_minutes", 60},
          {"block_mode", "soft"},
          {"block_days_of_week", 127},
          {"block_warning_minutes", 5}}},
    };
    // The untracked program's path is trimmed and lowercased and its name trimmed. Without a name
    // or category, the name is taken from the lowercased file name and the category is "other",
    // with soft, 127 and 5 as defaults.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json answered = ok("save_app_limit", limit_args(c.args)).value;
        // Only the keys a case decides are checked here; the whole answer is compared with the
        // listed row next.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(answered[key], value) << key;
        // The answer is the stored row.
        Json stored;
        for (const Json& app : apps()) {
            if (app["id"] == answered["id"]) stored = app;
        }
        EXPECT_EQ(stored, answered);
    }
    // Slack plus the two programs tracked by the last two cases.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 3);
}

TEST_F(LimitSaveTest, RefusesWithTheTextsOfTheCommandsItStandsForAndChangesNothing) {
    int64_t slack = tracked_slack();
    const Json limit = {{"minutes", 60}, {"daysOfWeek", 127}, {"warningMinutes", 5}};
    // The limit is merged with the owner keys, then with the changes. A braced {} builds a null
    // Json, not an object, so is_object skips the merge in that case.
    auto with = [&](const Json& owner, const Json& changes) {
        Json args = limit;
        args.update(owner);
        if (changes.is_object()) args.update(changes);
        return args;
    };
    const Json tracked = {{"id", slack}};
    const Json program = {{"bundleId", "/usr/bin/gimp"}, {"displayName", "GIMP"}};
    struct Case {
        const char* what;
        Json args;
        // The old command that refuses the same value, with its arguments; or
        // the text itself where no old command had the case.
        const char* old_command;
        Json old_args;
        std::string text;
    };
    // Expected texts come from running the older command on the same value, so the two texts
    // cannot drift apart. The program cases borrow Slack's id for that run, because the old
    // command needs an existing app to reach its check of the value.
    const Case cases[] = {
        {"a bad mode after a valid schedule",
         with(tracked, {{"blockMode", "always"}}),
         "update_app_block_mode",
         {{"id", slack}, {"mode", "always"}},
         ""},
        {"a bad mode on a removal",
         with(tracked, {{"minutes", nullptr}, {"blockMode", "Soft"}}),
         "update_app_block_mode",
         {{"id", slack}, {"mode", "Soft"}},
         ""},
        {"a bad mode for a program it would track",
         with(program, {{"blockMode", "always"}}),
         "update_app_block_mode",
         {{"id", slack}, {"mode", "always"}},
         ""},
        {"days past Sunday",
         with(tracked, {{"daysOfWeek", 128}}),
         "update_app_block_schedule",
         {{"id", slack}, {"minutes", 60}, {"daysOfWeek", 128}, {"warningMinutes", 5}},
         ""},
        {"a negative day mask for a program",
         with(program, {{"daysOfWeek", -1}}),
         "update_app_block_schedule",
         {{"id", slack}, {"minutes", 60}, {"daysOfWeek", -1}, {"warningMinutes", 5}},
         ""},
        {"no warning",
         with(tracked, {{"warningMinutes", 0}}),
         "update_app_block_schedule",
         {{"id", slack}, {"minutes", 60}, {"daysOfWeek", 127}, {"warningMinutes", 0}},
         ""},
        {"a warning over an hour on a removal",
         with(tracked, {{"minutes", nullptr}, {"warningMinutes", 61}}),
         "update_app_block_schedule",
         {{"id", slack}, {"minutes", nullptr}, {"daysOfWeek", 127}, {"warningMinutes", 61}},
         ""},
        {"a blank path",
         with({{"bundleId", " \t "}, {"displayName", "Blank"}}, {}),
         "add_manual_app",
         {{"bundleId", " \t "}, {"displayName", "Blank"}},
         ""},
        {"a program already tracked",
         with({{"bundleId", "/USR/LIB/SLACK/SLACK"}, {"displayName", "Slack"}}, {}),
         "add_manual_app",
         {{"bundleId", "/USR/LIB/SLACK/SLACK"}, {"displayName", "Slack"}},
         ""},
        {"an unknown id", with({{"id", 999}}, {}), nullptr, {}, "no app with id 999"},
        {"both an id and a program",
         with(tracked, {{"bundleId", "/usr/bin/gimp"}}),
         nullptr,
         {},
         "give an app id or a program to track (bundle_id, display_name, category), not both"},
        {"an id with a category",
         with(tracked, {{"category", "games"}}),
         nullptr,
         {},
         "give an app id or a program to track (bundle_id, display_name, category), not both"},
        {"neither", limit, nullptr, {}, "an app id or a bundle_id is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // apps() is compared before and after both the refused save and the old command, so
        // neither call may change a stored app.
        Json before = apps();
        test::Answer refused = call("save_app_limit", limit_args(c.args));
        ASSERT_TRUE(refused.handled);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(apps(), before);

        std::string expected = c.text;
        if (c.old_command != nullptr) {
            test::Answer old = call(c.old_command, dump_json(c.old_args));
            ASSERT_FALSE(old.ok) << old.text();
            expected = old.text();
        }
        // Only a substring match is required, since the refused text may carry a prefix around the
        // old command's text.
        EXPECT_NE(refused.text().find(expected), std::string::npos)
            << refused.text() << "\nexpected: " << expected;
        EXPECT_EQ(apps(), before);
    }

    // Nothing was left open: the next save goes through and stays.
    ok("save_app_limit", limit_args(with(tracked, {{"minutes", 90}})));
    EXPECT_EQ(scalar("SELECT daily_limit_minutes FROM apps WHERE id = " + std::to_string(slack)),
              90);
}

TEST_F(LimitSaveTest, TheNextPollSeesWhatItSaved) {
    // The monitor has read the tracked apps once, while the program in front was not one.
    ASSERT_FALSE(poll_prompts());

    // Tracking the program in front must reach the monitor's copy without a restart.
    Json game = ok("save_app_limit", limit_args({{"bundleId", test::kGame},
                                                 {"displayName", "Game"},
                                                 {"minutes", 1},
                                                 {"daysOfWeek", 127},
                                                 {"warningMinutes", 5}}))
                    .value;
    // 400 s used today.
    exec("INSERT INTO usage_records (app_id, date, seconds) VALUES (" +
         std::to_string(game["id"].get<int64_t>()) + ", '2025-03-10', 400)");
    struct Step {
        Json args;
        bool prompts;
    };
    // With 400 s used today: a 1-minute limit is passed, so it prompts. Removing the limit clears
    // it. 30 minutes is not reached. 5 minutes (300 s) is passed again, so it prompts.
    const Step steps[] = {
        {{{"id", game["id"]}, {"minutes", 1}}, true},
        {{{"id", game["id"]}, {"minutes", nullptr}}, false},
        {{{"id", game["id"]}, {"minutes", 30}}, false},
        {{{"id", game["id"]}, {"minutes", 5}, {"blockMode", "soft"}}, true},
    };
    EXPECT_TRUE(poll_prompts());
    for (const auto& step : steps) {
        SCOPED_TRACE(dump_json(step.args));
        ok("save_app_limit", limit_args(step.args));
        EXPECT_EQ(poll_prompts(), step.prompts);
    }
}

// A program tracked in the middle of the day is held to its whole day: what it
// had in front today, under its own key or one credited to it, counts from the
// moment it is tracked, by save_app_limit and by add_manual_app alike.
TEST_F(LimitSaveTest, AProgramTrackedDuringTheDayCountsItsTimeInFrontSoFar) {
    // Today the game has 98 s under its own key and 2 s under another path with the same file
    // name. The 500 s from yesterday and the editor's 50 s must not be credited to the game.
    exec(
        "INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES "
        "('" +
        test::kGame +
        "', 'Game', '2025-03-10', 98), "
        "('d:\\copies\\game.exe', 'Game', '2025-03-10', 2), "
        "('" +
        test::kGame +
        "', 'Game', '2025-03-09', 500), "
        "('c:\\tools\\editor.exe', 'Editor', '2025-03-10', 50)");
    // This poll happens before anything is tracked, so the monitor's copy starts without the game.
    ASSERT_FALSE(poll_prompts());

    Json game = ok("save_app_limit", limit_args({{"bundleId", test::kGame},
                                                 {"displayName", "Game"},
                                                 {"minutes", 2},
                                                 {"daysOfWeek", 127},
                                                 {"blockMode", "soft"}}))
                    .value;
    Json editor =
        ok("add_manual_app", R"({"bundleId": "c:\\tools\\editor.exe", "displayName": "Editor"})")
            .value;
    // Finds the app's row in today's usage; null when it has none.
    auto seconds_today = [&](const Json& app) -> Json {
        for (const auto& row : ok("usage_for_date", R"({"date": "2025-03-10"})").value) {
            if (row["app_id"] == app["id"]) return row["seconds"];
        }
        return nullptr;
    };
    // 98 + 2 = 100 s are credited to the game at tracking, and the 500 s from the day before are
    // left out.
    EXPECT_EQ(seconds_today(game), 100) << "its own key and the copy under the same file name";
    EXPECT_EQ(seconds_today(editor), 50);
    // The limit is 2 minutes, that is 120 s, so 100 s is not yet over it.
    EXPECT_FALSE(poll_prompts()) << "100 s of a 2-minute limit";

    // The added 30 s bring the game to 130 s, past the 120 s limit.
    exec("UPDATE usage_records SET seconds = seconds + 30 WHERE app_id = " +
         std::to_string(game["id"].get<int64_t>()));
    EXPECT_TRUE(poll_prompts()) << "130 s: the limit is used up";
}

}  // namespace
}  // namespace quorvel::app
