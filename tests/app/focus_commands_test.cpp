/*
 * Checks that the command dispatcher decodes focus-profile, focus-session and schedule arguments
 * from camelCase keys and answers with snake_case records, with the exact text of each refusal.
 * Each test calls commands by name through the DispatchTest fixture's database and confirms with
 * SQL counts that a refused call stored nothing. Writing and completing session rows also flips
 * the focus_active setting. Schedule writes made through commands or raw SQL reach the cached list
 * held in services_.
 */
#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/dispatch.h"

namespace quorvel::app {
namespace {

using test::DispatchTest;

TEST_F(DispatchTest, FocusProfileCommandsDecodeCamelCaseKeysOnly) {
    test::FakeClock clock;
    // The fixed clock has a .250 fraction, which created_at and last_used_at must keep.
    clock.set("2024-05-01T10:00:00.250Z");
    // snake_case keys: refused at the first required camelCase key, nothing stored.
    auto bad = call("insert_focus_profile",
                    R"({"name": "Deep", "description": null, "mode": "deep", "duration_minutes": 50,
                        "break_minutes": 10, "cycles": 2, "blocked_app_ids_json": "[]",
                        "blocked_sites_json": "[]", "apply_blocks": true})");
    // The first snake_case key that matters is duration_minutes, so the error names
    // durationMinutes as missing; description null and the other keys are never reached.
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text(),
              "invalid args `durationMinutes` for command `insert_focus_profile`: command "
              "insert_focus_profile "
              "missing required key durationMinutes");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_profiles"), 0);

    auto made = ok(
        "insert_focus_profile",
        R"({"name": "Deep", "mode": "deep", "durationMinutes": 50, "breakMinutes": 10, "cycles": 2,
                       "blockedAppIdsJson": "[1]", "blockedSitesJson": "[]", "applyBlocks": true,
                       "locked": false})");
    EXPECT_EQ(
        dump_json(made.value),
        R"({"id":1,"name":"Deep","description":null,"mode":"deep","duration_minutes":50,"break_minutes":10,)"
        R"("cycles":2,"blocked_app_ids_json":"[1]","blocked_sites_json":"[]","apply_blocks":true,)"
        R"("created_at":"2024-05-01T10:00:00.250Z","last_used_at":null,"locked":false})");
    // touch sets last_used_at to the current clock time, seen in the list below.
    ok("touch_focus_profile", R"({"id": 1})");
    auto listed = ok("list_focus_profiles");
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["last_used_at"], "2024-05-01T10:00:00.250Z");
}

// Callers written before profiles could be locked send no `locked`: their
// profiles are saved unlocked, as before; a wrong type is still refused.
TEST_F(DispatchTest, ProfileCommandsTakeLockedAsOptional) {
    // fields leaves out locked, so insert and update can be tried with it absent, null or set.
    const std::string fields =
        R"("name": "Deep", "mode": "deep", "durationMinutes": 50, "breakMinutes": 10,
           "cycles": 2, "blockedAppIdsJson": "[]", "blockedSitesJson": "[]", "applyBlocks": true)";
    auto made = ok("insert_focus_profile", "{" + fields + "}");
    EXPECT_FALSE(made.value["locked"].get<bool>());
    struct Case {
        const char* locked;
        bool saved_locked;
    };
    // Each case saves locked as absent, null or true, then resets it to false so the next case
    // starts unlocked; absent and null both save false.
    for (const Case& c :
         {Case{"", false}, Case{R"(, "locked": null)", false}, Case{R"(, "locked": true)", true}}) {
        auto saved = ok("update_focus_profile", R"({"id": 1, )" + fields + c.locked + "}");
        EXPECT_EQ(saved.value["locked"].get<bool>(), c.saved_locked) << c.locked;
        ok("update_focus_profile", R"({"id": 1, "locked": false, )" + fields + "}");
    }
    // A string where a boolean is wanted is refused with the key named, and the profile count
    // stays at one.
    auto wrong = call("insert_focus_profile", "{" + fields + R"(, "locked": "yes"})");
    EXPECT_EQ(
        wrong.text(),
        R"(invalid args `locked` for command `insert_focus_profile`: invalid type: string "yes", expected a boolean)");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_profiles"), 1);
}

TEST_F(DispatchTest, FocusSessionCommandsReportTimestampFaults) {
    auto empty = call(
        "insert_focus_session",
        R"({"startedAt": "", "durationSeconds": 0, "sessionType": "focus", "completed": false})");
    // An empty started_at fails while parsing and a month of 13 fails as out of range; both report
    // the snake_case field and store no row.
    EXPECT_EQ(empty.text(), "invalid input: started_at: premature end of input");
    auto month = call("insert_focus_session",
                      R"({"startedAt": "2024-05-01T10:00:00Z", "endedAt": "2024-13-01T10:00:00Z",
                          "durationSeconds": 0, "sessionType": "focus", "completed": false})");
    EXPECT_EQ(month.text(), "invalid input: ended_at: input is out of range");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_sessions"), 0);

    auto started =
        ok("insert_focus_session",
           R"({"startedAt": "2024-05-01T12:00:00+02:00", "endedAt": null, "durationSeconds": 1500,
                          "sessionType": "focus", "completed": false, "profileId": null})");
    EXPECT_EQ(
        dump_json(started.value),
        R"({"id":1,"started_at":"2024-05-01T10:00:00Z","ended_at":null,"duration_seconds":1500,)"
        R"("session_type":"focus","completed":false,"profile_id":null,"mode":null})");
    // An open session with no ended_at sets focus_active to true; completing it sets it back to
    // false.
    EXPECT_EQ(ok("get_setting", R"({"key": "quorvel:focus_active"})").value, "true");
    auto done = ok(
        "complete_focus_session",
        R"({"id": 1, "endedAt": "2024-05-01T10:25:00Z", "durationSeconds": 1500, "completed": true})");
    EXPECT_EQ(done.value["ended_at"], "2024-05-01T10:25:00Z");
    EXPECT_EQ(ok("get_setting", R"({"key": "quorvel:focus_active"})").value, "false");
    auto missing = call(
        "complete_focus_session",
        R"({"id": 9, "endedAt": "2024-05-01T10:25:00Z", "durationSeconds": 1, "completed": true})");
    // Completing an id that has no row is a not found error rather than a silent no-op.
    EXPECT_EQ(missing.text(), "not found: no focus_session with id 9 to complete");
}

TEST_F(DispatchTest, SchedulesAndStreaksAnswerTheirRecords) {
    auto made = ok("insert_schedule",
                   R"({"name": "Work", "enabled": true, "daysOfWeek": 31, "startMinutes": 540,
                                         "endMinutes": 1020})");
    // app_ids_json is filled with an empty list when the insert gives no apps.
    EXPECT_EQ(made.value["app_ids_json"], "[]");
    ok("update_schedule_enabled", R"({"id": 1, "enabled": false})");
    EXPECT_EQ(ok("list_schedules").value[0]["enabled"], false);
    EXPECT_TRUE(ok("get_visit_streak").value.is_object());
    EXPECT_TRUE(ok("get_focus_streak").value.is_object());
}

TEST_F(DispatchTest, LiveSchedulesAreTheBackendsAnswer) {
    test::ScopedTz tz("UTC");
    test::FakeClock clock;
    clock.set("2025-03-11T01:30:00Z");  // a Tuesday, early morning
    // A night window ticked for Tuesday, live in Tuesday's early hours; Tuesday
    // daytime, not yet; a range that ended.
    ok("insert_schedule", R"({"name": "Night", "enabled": true, "daysOfWeek": 2,
                              "startMinutes": 1320, "endMinutes": 360})");
    ok("insert_schedule", R"({"name": "Day", "enabled": true, "daysOfWeek": 127,
                              "startMinutes": 540, "endMinutes": 1020})");
    ok("insert_schedule", R"({"name": "Ended", "enabled": true, "daysOfWeek": 127,
                              "startMinutes": 0, "endMinutes": 1439, "endDate": "2025-03-10"})");
    ok("insert_schedule", R"({"name": "Always", "enabled": true, "daysOfWeek": 127,
                              "startMinutes": 0, "endMinutes": 1439})");
    // Only ids 1 and 4 are live: Day starts at 540 minutes and Ended's end date has passed, while
    // Always covers the whole day.
    EXPECT_EQ(ok("list_live_schedules").value, Json::parse("[1, 4]"));
    ok("update_schedule_enabled", R"({"id": 4, "enabled": false})");
    EXPECT_EQ(ok("list_live_schedules").value, Json::parse("[1]"));
}

TEST_F(DispatchTest, ScheduleChangesReachTheMonitorsCopy) {
    // Reads the cached schedules list from services_ as name and enabled pairs, failing the test
    // if the read fails.
    auto names = [&] {
        auto list = services_.schedules->get(db_);
        EXPECT_TRUE(list.has_value());
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& s : **list) out.emplace_back(s.name, s.enabled);
        return out;
    };
    using Names = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(names(), Names{});
    // Any write through the shared connection reaches it, a command's or not.
    exec(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) "
        "VALUES ('behind', 127, 0, 60)");
    // The raw insert shows up without any command, with enabled taking its default of true.
    EXPECT_EQ(names(), (Names{{"behind", true}}));

    const std::string work = R"({"name": "Work", "enabled": true, "daysOfWeek": 31,
                                 "startMinutes": 540, "endMinutes": 1020})";
    struct Step {
        const char* command;
        std::string args;
        Names after;
    };
    // Each step's effect must be visible at the very next read; factory_reset leaves the list
    // empty.
    const Step steps[] = {
        {"insert_schedule", work, {{"behind", true}, {"Work", true}}},
        {"update_schedule_enabled",
         R"({"id": 2, "enabled": false})",
         {{"behind", true}, {"Work", false}}},
        {"delete_schedule", R"({"id": 1})", {{"Work", false}}},
        {"factory_reset", "", {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        ok(step.command, step.args);
        EXPECT_EQ(names(), step.after);
    }
}

}  // namespace
}  // namespace quorvel::app
