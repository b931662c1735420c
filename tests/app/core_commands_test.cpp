/*
 * Drives core app commands through the shared DispatchTest fixture. Its ok() and call() send a
 * command name with JSON args and return the answer, while exec() and scalar() set up and read the
 * database directly. The tests cover setting round-trips and strict key checking, deletes by id
 * that answer the same whether or not a row matched, and the heartbeat and address-bar switches.
 * They also pin the exact-text reading of the do-not-disturb flag and factory reset's wipe, its
 * kept visits and the moved profile folder. Triggers that RAISE(ABORT) inject database failures so
 * the error paths can be checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/clock.h"
#include "support/dispatch.h"

namespace quorvel::app {
namespace {

using test::DispatchTest;

TEST_F(DispatchTest, SettingsRoundTripThroughCommands) {
    // An unset key answers JSON null, while the empty string stored next comes back as "", so null
    // and empty stay distinct.
    EXPECT_TRUE(ok("get_setting", R"({"key": "theme"})").value.is_null());
    EXPECT_TRUE(ok("set_setting", R"({"key": "theme", "value": ""})").value.is_null());
    EXPECT_EQ(ok("get_setting", R"({"key": "theme"})").value, "");
    // A snake_case or misspelt key stores nothing.
    auto bad = call("set_setting", R"({"key": "theme", "Value": "light"})");
    EXPECT_FALSE(bad.ok);
    // The error names the expected key `value` both in its prefix and in the missing-key detail;
    // the unrecognised "Value" key is never mentioned.
    EXPECT_EQ(bad.text(),
              "invalid args `value` for command `set_setting`: command set_setting missing "
              "required key value");
    // The refused call left the earlier empty value in place.
    EXPECT_EQ(ok("get_setting", R"({"key": "theme"})").value, "");
}

TEST_F(DispatchTest, DeletesByIdSucceedWhetherOrNotARowMatches) {
    // One row per table, each with id 1; the session points at profile 1, so deleting that profile
    // shows what happens to a row that refers to it.
    exec(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) VALUES ('s', 127, "
        "0, 60);"
        "INSERT INTO focus_profiles (name, mode, duration_minutes, created_at) VALUES ('p', "
        "'deep', 50, 'x');"
        "INSERT INTO focus_sessions (started_at, duration_seconds, session_type, profile_id) "
        "VALUES ('x', 1, 'f', 1);");
    for (const char* name : {"delete_schedule", "delete_focus_profile", "delete_context_rule",
                             "delete_blocked_website"}) {
        // Id 999 matches no row in any of the four tables, yet each delete answers null rather
        // than a not-found error; the streamed name tags a failing case.
        EXPECT_TRUE(ok(name, R"({"id": 999})").value.is_null()) << name;
    }
    // Deleting a real row answers the same null, so a caller cannot tell a hit from a miss by the
    // reply; only the count shows the row went.
    EXPECT_TRUE(ok("delete_schedule", R"({"id": 1})").value.is_null());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM schedules"), 0);
    ok("delete_focus_profile", R"({"id": 1})");
    // The session stays, its profile reference cleared by the foreign key.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_sessions WHERE profile_id IS NULL"), 1);
}

TEST_F(DispatchTest, SwitchesHeartbeatAndUserAssist) {
    services_.heartbeat.record(0);
    EXPECT_EQ(ok("get_extension_status").value, 0);
    // A value wider than 32 bits shows the status is passed back whole, not truncated.
    services_.heartbeat.record(1714557600123ULL);
    EXPECT_EQ(ok("get_extension_status").value, 1714557600123ULL);
    services_.heartbeat.record(0);
    EXPECT_EQ(dump_json(ok("read_user_assist").value), "[]");

    // Starting from enabled makes the failed disable below show that the in-memory switch still
    // changed.
    services_.address_bar.set_reading_enabled(true);
    // Even when the setting cannot be stored the switch takes the new value.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'disk "
        "full'); END;");
    // The trigger aborts every insert into app_settings, so storing the setting fails and the
    // trigger's message comes back prefixed as a database error.
    auto a = call("set_address_bar_reading", R"({"enabled": false})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "database error: disk full");
    // The switch reads false although the call answered an error, so the switch and the stored
    // setting can disagree until the next successful set.
    EXPECT_EQ(ok("get_address_bar_reading").value, false);
    exec("DROP TRIGGER refuse;");
    ok("set_address_bar_reading", R"({"enabled": true})");
    EXPECT_EQ(ok("get_address_bar_reading").value, true);
    // With the trigger gone the setting is stored as the text "true" under key
    // address_bar_reading.
    EXPECT_EQ(ok("get_setting", R"({"key": "address_bar_reading"})").value, "true");
}

// A reader that counts its starts, standing in for the address-bar reader.
class CountingService final : public services::Service {
  public:
    std::string_view name() const override { return "reader"; }
    // Counts each start and always reports success, so the test sees how often enabling starts the
    // reader.
    Result<void> start() override {
        ++starts;
        return {};
    }
    void stop() override {}
    int starts = 0;
};

TEST_F(DispatchTest, TurningReadingOnStartsAReaderThatStartUpLeftOff) {
    auto reader = std::make_unique<CountingService>();
    // The raw pointer is taken before ownership moves into services_, so starts can still be read
    // afterwards.
    CountingService* counted = reader.get();
    services_.address_bar_reader = std::move(reader);
    ok("set_address_bar_reading", R"({"enabled": false})");
    // Disabling leaves the reader unstarted; enabling below starts it exactly once.
    EXPECT_EQ(counted->starts, 0);
    ok("set_address_bar_reading", R"({"enabled": true})");
    EXPECT_EQ(counted->starts, 1);
    // Stops every service, the counting reader included, before the test ends.
    services_.stop_all();
}

TEST_F(DispatchTest, DoNotDisturbReadsTrueOnlyForExactlyTrue) {
    // With nothing stored the flag reads false.
    EXPECT_EQ(ok("get_dnd_enabled").value, false);
    // Only the exact lower-case text "true" counts: "True" and "1" both read false, so there is no
    // case folding and no numeric reading.
    for (auto [stored, expected] : {std::pair{"True", false}, {"1", false}, {"true", true}}) {
        // The raw text goes in through the generic set_setting under the namespaced key that
        // get_dnd_enabled reads.
        ok("set_setting", Json{{"key", "quorvel:dnd_enabled"}, {"value", stored}}.dump());
        EXPECT_EQ(ok("get_dnd_enabled").value, expected) << stored;
    }
    // set_dnd_enabled answers the value it was asked to store.
    EXPECT_EQ(ok("set_dnd_enabled", R"({"enabled": false})").value, false);
    EXPECT_EQ(ok("get_dnd_enabled").value, false);
    // A value that cannot be read folds to false.
    exec("UPDATE app_settings SET value = x'74727565' WHERE key = 'quorvel:dnd_enabled'");
    EXPECT_EQ(ok("get_dnd_enabled").value, false);

    EXPECT_EQ(ok("set_windows_focus_assist", R"({"enabled": true})").value, true);
    // Even when the platform's notification call reports failure, the command answers the
    // requested false rather than an error.
    platform_.notifications->succeed = false;
    EXPECT_EQ(ok("set_windows_focus_assist", R"({"enabled": false})").value, false);
    // Both requests reached the platform in order, the failing one included.
    EXPECT_EQ(platform_.notifications->calls, (std::vector<bool>{true, false}));
}

TEST_F(DispatchTest, FactoryResetKeepsVisitsAndMovesTheProfileAside) {
    test::FakeClock clock;
    clock.set("2024-05-01T10:00:00Z");
    namespace fs = std::filesystem;
    fs::path webview = dir_.path() / "webview";
    fs::create_directories(webview / "Default" / "Local Storage");
    platform_.webview->folder = webview;
    // One row each in apps, app_settings and app_visits; the reset clears the first two and keeps
    // the visit.
    exec(
        "INSERT INTO apps (bundle_id, display_name) VALUES ('a.exe', 'A');"
        "INSERT INTO app_settings VALUES ('theme', 'light');"
        "INSERT INTO app_visits VALUES ('2024-05-01', 1714557600);");
    EXPECT_TRUE(ok("factory_reset").value.is_null());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_settings"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_visits"), 1);
    // Default is renamed, not deleted: it is gone under its own name and its contents reappear
    // under a backup name.
    EXPECT_FALSE(fs::exists(webview / "Default"));
    EXPECT_TRUE(fs::exists(webview / "Default.bak.z167.1714557600" / "Local Storage"));

    // No profile folder, or no folder at all: the wipe still happens.
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('b.exe', 'B');");
    // A second reset: Default is already gone, yet the call succeeds and wipes the newly added
    // apps row.
    EXPECT_TRUE(ok("factory_reset").value.is_null());
    // With no webview folder configured at all, the reset still answers null.
    platform_.webview->folder.reset();
    EXPECT_TRUE(ok("factory_reset").value.is_null());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 0);
}

TEST_F(DispatchTest, FactoryResetWhoseWipeFailsChangesNothing) {
    namespace fs = std::filesystem;
    fs::path webview = dir_.path() / "webview";
    fs::create_directories(webview / "Default");
    platform_.webview->folder = webview;
    exec(
        "INSERT INTO apps (bundle_id, display_name) VALUES ('a.exe', 'A');"
        "INSERT INTO app_settings VALUES ('theme', 'light');"
        "CREATE TRIGGER refuse BEFORE DELETE ON apps BEGIN SELECT RAISE(ABORT, 'locked'); END;");
    auto a = call("factory_reset");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "database error: locked");
    // app_settings still holds its row after the failed reset, so none of the wipe is visible.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_settings"), 1);
    // The profile folder stays where it was when the wipe fails.
    EXPECT_TRUE(fs::exists(webview / "Default"));
}

}  // namespace
}  // namespace quorvel::app
