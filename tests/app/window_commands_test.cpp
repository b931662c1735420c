/*
 * Tests the version, URL, theme, focus, autostart and factory-reset commands through a Dispatcher
 * over the full command table. Its environment points at a fake shell and a generated context.
 * Each test calls commands by name with JSON arguments and checks the answers, the error texts,
 * the shell's recorded calls, the rows in the settings table and the log lines. SetUp registers
 * autostart with "--autostart" and then clears the shell's calls, so each test sees only its own.
 */
#include "app/window_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "db/repo/settings.h"
#include "support/dispatch.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;

class WindowCommandsTest : public test::DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        context_ = *app::generate_context({});
        ASSERT_TRUE(shell_.register_autostart({"--autostart"}).has_value());
        // The environment keeps pointers to shell_ and context_; both are fixture members, so they
        // outlive the dispatcher.
        CommandEnv env{*state_, platform_.facilities, services_};
        env.shell = &shell_;
        env.context = &context_;
        dispatcher_ = std::make_unique<Dispatcher>(env, command_table());
        shell_.calls.clear();
    }
    std::optional<std::string> setting(const std::string& key) {
        auto guard = db_->lock();
        // A failed read and a missing key both come back as nullopt.
        return db::read_setting(*guard, key).value_or(std::nullopt);
    }

    test::FakeShell shell_;
    shell::AppContext context_;
};

TEST_F(WindowCommandsTest, VersionComesFromTheContext) {
    EXPECT_EQ(ok("get_app_version").value, "0.3.2");
}

TEST_F(WindowCommandsTest, OpenUrlTakesOnlyHttpAndQuotesFortyCharacters) {
    EXPECT_TRUE(ok("open_url", R"({"url": "https://example.org/a"})").value.is_null());
    EXPECT_TRUE(ok("open_url", R"({"url": "http://"})").value.is_null());
    EXPECT_THAT(shell_.opened, ElementsAre("https://example.org/a", "http://"));

    struct Case {
        std::string url;
        std::string quoted;
    };
    const Case refused[] = {
        {"HTTPS://example.org", "HTTPS://example.org"},
        {"ftp://example.org", "ftp://example.org"},
        {"mailto:a@example.org", "mailto:a@example.org"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        // 40 characters, not bytes: each "é" is two bytes.
        {"file:///" + std::string(20, 'a') + "éééééééééééééé",
         "file:///" + std::string(20, 'a') + "éééééééééééé"},
    };
    for (const Case& c : refused) {
        auto a = call("open_url", Json{{"url", c.url}}.dump());
        EXPECT_FALSE(a.ok) << c.url;
        EXPECT_EQ(a.text(), "internal: open_url: refused non-http URL: " + c.quoted);
    }
    // Only the two accepted URLs reached the shell.
    EXPECT_EQ(shell_.opened.size(), 2u);

    // When the shell cannot open a browser, its reason follows the "open_url:" prefix.
    shell_.fail_open = true;
    EXPECT_EQ(call("open_url", R"({"url": "https://example.org"})").text(),
              "internal: open_url: no browser");
}

TEST_F(WindowCommandsTest, ThemeMapsExactSpellingsAndOnlyLogsFailures) {
    // Only the exact spellings "dark" and "light" pick a theme. A null, a missing key, an empty
    // string and "Dark" all pass nullopt, and every call answers null.
    for (const char* args : {R"({"theme": "dark"})", R"({"theme": "light"})", R"({"theme": null})",
                             R"({})", R"({"theme": ""})", R"({"theme": "Dark"})"}) {
        EXPECT_TRUE(ok("set_window_theme", args).value.is_null()) << args;
    }
    EXPECT_THAT(shell_.window.theme_calls,
                ElementsAre(shell::WindowTheme::Dark, shell::WindowTheme::Light, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt));

    // Debug level is needed for the refusal line to be captured; info is set back at the end.
    log::configure("debug", "never");
    test::LogCapture logs;
    shell_.window.fail_theme = true;
    EXPECT_TRUE(ok("set_window_theme", R"({"theme": "dark"})").value.is_null());
    EXPECT_TRUE(logs.contains("debug set_window_theme: theme refused"));
    // With no window at all, the command still answers null.
    shell_.has_window = false;
    EXPECT_TRUE(ok("set_window_theme", R"({"theme": "dark"})").value.is_null());
    log::configure("info", "never");
}

TEST_F(WindowCommandsTest, FocusRecordsTheVisitWithOrWithoutAWindow) {
    log::configure("debug", "never");
    test::LogCapture logs;
    // Even when every step fails, each of the three window steps is still tried in order, and the
    // answer is null.
    shell_.window.fail_every_step = true;
    EXPECT_TRUE(ok("focus_main_window").value.is_null());
    EXPECT_THAT(shell_.calls, ElementsAre("window.show", "window.unminimize", "window.set_focus"));
    EXPECT_TRUE(logs.contains("[focus_main_window] brought main window to foreground"));

    // The table is emptied so that the count below shows a visit written by the windowless call.
    exec("DELETE FROM app_visits");
    shell_.has_window = false;
    EXPECT_TRUE(ok("focus_main_window").value.is_null());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_visits"), 1);
    EXPECT_TRUE(logs.contains("[focus_main_window] no main window to focus"));
    log::configure("info", "never");
}

TEST_F(WindowCommandsTest, AutostartSwitchesTheEntryThenStoresTheSetting) {
    // The entry starts off. Switching it on answers null, reads back true and stores "true" under
    // start_with_windows.
    EXPECT_EQ(ok("get_autostart_enabled").value, false);
    EXPECT_TRUE(ok("set_autostart_enabled", R"({"enabled": true})").value.is_null());
    EXPECT_EQ(ok("get_autostart_enabled").value, true);
    EXPECT_EQ(setting("start_with_windows"), "true");

    // A failing service leaves the setting as it was.
    shell_.autostart_.fail = true;
    EXPECT_EQ(call("set_autostart_enabled", R"({"enabled": false})").text(),
              "internal: could not update the autostart state: autostart store read-only");
    EXPECT_EQ(setting("start_with_windows"), "true");
    EXPECT_EQ(call("get_autostart_enabled").text(),
              "internal: could not read the autostart state: autostart store unreadable");

    // A failing settings write answers the database error; the entry stays switched.
    shell_.autostart_.fail = false;
    // The trigger aborts every update of app_settings. The entry is switched off first, and the
    // failed setting write does not switch it back.
    exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'disk "
        "full'); END;");
    auto a = call("set_autostart_enabled", R"({"enabled": false})");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.text().find("database error"), std::string::npos) << a.text();
    EXPECT_FALSE(shell_.autostart_.enabled);
}

TEST_F(WindowCommandsTest, FactoryResetRemovesTheLogOnEntry) {
    // The reset switches the entry off and deletes the stored setting.
    ASSERT_TRUE(ok("set_autostart_enabled", R"({"enabled": true})").value.is_null());
    EXPECT_TRUE(ok("factory_reset").value.is_null());
    EXPECT_EQ(ok("get_autostart_enabled").value, false);
    EXPECT_EQ(setting("start_with_windows"), std::nullopt);

    // An entry that cannot be removed does not fail the reset: the data is gone already.
    shell_.autostart_.enabled = true;
    shell_.autostart_.fail = true;
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('a.exe', 'A')");
    EXPECT_TRUE(ok("factory_reset").value.is_null());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 0);
}

}  // namespace
}  // namespace quorvel::app
