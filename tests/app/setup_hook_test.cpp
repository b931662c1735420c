#include "app/setup_hook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/address_bar_reader/switch.h"
#include "shell/context.h"
#include "support/db_fixture.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;

shell::RegistryValue dword(uint32_t type, std::vector<uint8_t> data) {
    return shell::RegistryValue{type, std::move(data)};
}

class SetupHookTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        state_ = std::make_unique<AppState>(db_);
        auto built = shell::generate_context({});
        ASSERT_TRUE(built.has_value());
        context_ = std::move(*built);
        // Every service records itself in the shell's call list, so the order shows.
        auto& calls = shell_.calls;
        deps_.services.start_app_monitor = [&calls](AppHandle, db::DbHandle, int poll_ms) {
            calls.push_back("monitor " + std::to_string(poll_ms));
        };
        deps_.services.start_address_bar_reader = [&calls](AppHandle, db::DbHandle) {
            calls.push_back("address-bar reader");
        };
        deps_.services.start_block_page_server =
            [this](db::DbHandle) -> Result<uint16_t, std::string> {
            shell_.calls.push_back("block page");
            if (block_page_error) return *block_page_error;
            return uint16_t{8732};
        };
        deps_.cleanup.thread_body = [&calls](db::DbHandle) { calls.push_back("cleanup thread"); };
        deps_.cleanup.clean_apps = [&calls](const db::DbHandle&) { calls.push_back("clean apps"); };
        deps_.cleanup.clean_sites = [&calls](const db::DbHandle&) {
            calls.push_back("clean sites");
        };
        deps_.spawn_thread = [this](const char* name, std::function<void()> body) {
            shell_.calls.push_back(std::string("spawn ") + name);
            if (!threads_work) return false;
            body();  // run in place: the order stays visible
            return true;
        };
    }

    AppHandle app() { return AppHandle{*state_, shell_, context_}; }
    Result<void> run_hook() { return setup_hook(app(), deps_, std::chrono::steady_clock::now()); }
    void set_theme(const std::string& value) {
        exec("INSERT INTO app_settings (key, value) VALUES ('theme', '" + value + "')");
    }

    test::FakeShell shell_;
    std::unique_ptr<AppState> state_;
    shell::AppContext context_;
    SetupDeps deps_;
    std::optional<std::string> block_page_error;
    bool threads_work = true;
};

TEST_F(SetupHookTest, StartsEverythingInOrderAndLogsTheMilestones) {
    test::LogCapture logs;
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_THAT(
        shell_.calls,
        ElementsAre("register_autostart", "window.background", "webview.background", "monitor 2000",
                    "address-bar reader", "block page", "spawn quorvel-startup-cleanup",
                    "cleanup thread", "tray.menu", "tray.icon"));
    EXPECT_THAT(shell_.autostart_args, ElementsAre("--autostart"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_visits"), 1);
    EXPECT_EQ(state_->block_page_port(), 8732);
    EXPECT_EQ(shell_.window.window_colour, kDarkBackground);
    EXPECT_EQ(shell_.window.webview_colour, kDarkBackground);
    EXPECT_TRUE(logs.contains("info [startup] setup entered at "));
    EXPECT_TRUE(logs.contains("info [address-bar] reading enabled"));
    EXPECT_TRUE(logs.contains("info [block_page_server] started on port 8732"));
    EXPECT_TRUE(logs.contains("info [startup] main thread free after "));
    EXPECT_TRUE(logs.contains(" ms — the webview's first commands are answered from here on"));
}

TEST_F(SetupHookTest, AddressBarReadingIsOffOnlyForExactlyFalse) {
    struct Case {
        std::optional<std::string> stored;
        bool reading;
    };
    const Case cases[] = {
        {"false", false}, {"False", true}, {"0", true}, {"", true}, {std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(no row)"));
        exec("DELETE FROM app_settings");
        if (c.stored) {
            exec("INSERT INTO app_settings (key, value) VALUES ('address_bar_reading', '" +
                 *c.stored + "')");
        }
        shell_.calls.clear();
        plugins::address_bar_reading_enabled().store(!c.reading);
        test::LogCapture logs;
        ASSERT_TRUE(run_hook().has_value());
        EXPECT_EQ(plugins::address_bar_reading_enabled().load(), c.reading);
        bool started = std::find(shell_.calls.begin(), shell_.calls.end(), "address-bar reader") !=
                       shell_.calls.end();
        EXPECT_EQ(started, c.reading);
        EXPECT_EQ(
            logs.contains("info [startup] address-bar reading is off — not starting the reader"),
            !c.reading);
        EXPECT_TRUE(logs.contains(c.reading ? "[address-bar] reading enabled"
                                            : "[address-bar] reading disabled"));
    }
}

TEST_F(SetupHookTest, AnUnreadableSettingMeansReadingIsOn) {
    exec("DROP TABLE app_settings");
    plugins::address_bar_reading_enabled().store(false);
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_TRUE(plugins::address_bar_reading_enabled().load());
    // The colour read failed too: dark.
    EXPECT_EQ(shell_.window.window_colour, kDarkBackground);
}

TEST_F(SetupHookTest, BothPortsBusyOnlyWarns) {
    block_page_error =
        "could not bind to 127.0.0.1:80 or 127.0.0.1:8732 — run Quorvel as administrator to "
        "serve the block page";
    test::LogCapture logs;
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_EQ(state_->block_page_port(), 0);
    EXPECT_TRUE(
        logs.contains("warning [block_page_server] failed to start: could not bind to "
                      "127.0.0.1:80 or 127.0.0.1:8732"));
    EXPECT_FALSE(logs.contains("started on port"));
    // Start-up went on to the tray.
    EXPECT_EQ(shell_.calls.back(), "tray.icon");
}

TEST_F(SetupHookTest, CleanupRunsInlineWhenItsThreadCannotStart) {
    threads_work = false;
    test::LogCapture logs;
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_THAT(std::vector<std::string>(shell_.calls.end() - 5, shell_.calls.end()),
                ElementsAre("spawn quorvel-startup-cleanup", "clean apps", "clean sites",
                            "tray.menu", "tray.icon"));
    EXPECT_TRUE(
        logs.contains("warning [startup] could not spawn the cleanup thread; running it inline"));
}

TEST_F(SetupHookTest, AutostartOrTrayFailureFailsTheHook) {
    shell_.fail_autostart_register = true;
    auto r = run_hook();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "internal: no autostart folder");
    EXPECT_THAT(shell_.calls, ElementsAre("register_autostart"));

    shell_.fail_autostart_register = false;
    shell_.fail_tray_icon = true;
    shell_.calls.clear();
    r = run_hook();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "internal: tray build: no status area");
    // Everything before the tray already ran.
    EXPECT_EQ(state_->block_page_port(), 8732);
}

TEST_F(SetupHookTest, WindowColourFailureWarnsAndGoesOn) {
    shell_.window.fail_window_colour = true;
    test::LogCapture logs;
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_FALSE(shell_.window.webview_colour.has_value());
    EXPECT_TRUE(logs.contains(
        "warning [startup] could not set the window background colour: window colour refused"));

    // Without a window the step is skipped without a word.
    shell_.has_window = false;
    test::LogCapture quiet;
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_FALSE(quiet.contains("background colour"));
}

TEST_F(SetupHookTest, WindowColourFollowsTheThemeSetting) {
    const uint32_t kDw = shell::RegistryValue::kDword;
    const uint32_t kBe = shell::RegistryValue::kDwordBigEndian;
    struct Case {
        std::optional<std::string> theme;
        std::optional<shell::RegistryValue> light;
        Rgba expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, kDarkBackground},
        {"light", std::nullopt, kLightBackground},
        {"Light", std::nullopt, kDarkBackground},
        {"dark", dword(kDw, {1, 0, 0, 0}), kDarkBackground},
        {"system", dword(kDw, {1, 0, 0, 0}), kLightBackground},
        {"system", dword(kDw, {0, 0, 0, 0}), kDarkBackground},
        {"system", dword(kBe, {0, 0, 0, 1}), kLightBackground},
        {"system", std::nullopt, kDarkBackground},
        {"system", dword(shell::RegistryValue::kString, {'1', 0}), kDarkBackground},
        {"System", dword(kDw, {1, 0, 0, 0}), kDarkBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme.value_or("(no row)"));
        exec("DELETE FROM app_settings");
        if (c.theme) set_theme(*c.theme);
        shell_.light_theme = c.light;
        EXPECT_EQ(startup_window_colour(db_, shell_), c.expected);
    }
    // The colours themselves.
    EXPECT_EQ(kLightBackground, (Rgba{229, 220, 201, 255}));
    EXPECT_EQ(kDarkBackground, (Rgba{10, 11, 14, 255}));
}

TEST(RegistryDword, DecodesFourBytesByTypeAndNothingElse) {
    using V = shell::RegistryValue;
    EXPECT_EQ(decode_registry_dword(V{V::kDword, {1, 0, 0, 0}}), 1u);
    EXPECT_EQ(decode_registry_dword(V{V::kDword, {0x78, 0x56, 0x34, 0x12}}), 0x12345678u);
    EXPECT_EQ(decode_registry_dword(V{V::kDwordBigEndian, {0x12, 0x34, 0x56, 0x78}}), 0x12345678u);
    EXPECT_EQ(decode_registry_dword(V{V::kDword, {1, 0, 0}}), std::nullopt);
    EXPECT_EQ(decode_registry_dword(V{V::kDword, {1, 0, 0, 0, 0, 0, 0, 0}}), std::nullopt);
    EXPECT_EQ(decode_registry_dword(V{V::kString, {1, 0, 0, 0}}), std::nullopt);
    EXPECT_EQ(decode_registry_dword(V{11 /* QWORD */, {1, 0, 0, 0}}), std::nullopt);
}

TEST_F(SetupHookTest, SecondInstanceRecordsTheVisitAndBringsTheWindowForward) {
    shell_.window.visible = false;
    shell_.window.fail_every_step = true;  // each failure is ignored; the next is still tried
    on_second_instance(app(), {"quorvel", "--whatever"}, "/nowhere");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_visits"), 1);
    EXPECT_THAT(shell_.calls, ElementsAre("window.show", "window.unminimize", "window.set_focus"));

    shell_.has_window = false;
    shell_.calls.clear();
    on_second_instance(app(), {}, "");
    EXPECT_TRUE(shell_.calls.empty());
}

}  // namespace
}  // namespace quorvel::app
