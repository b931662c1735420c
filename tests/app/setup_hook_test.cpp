/*
 * Tests for setup_hook, startup_window_colour and on_second_instance against a FakeShell and a
 * test database. The fixture swaps each service for a RecordingService and swaps the cleanup
 * bodies and spawn_thread for recorders, so that shell calls, service starts and cleanup steps all
 * land in the one ordered list shell_.calls. run_hook calls the hook and then runs the work it
 * queued for after the first frame, the way the shell would. The expected order is: autostart
 * registration and window colours inside the hook, then the monitor, the address-bar reader, the
 * block page, the cleanup thread and the tray after the first paint.
 */
#include "app/setup_hook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/services.h"
#include "support/db_fixture.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;

// A service that records its start and stop in the shell's call list, so the order shows.
class RecordingService : public services::ListeningService {
  public:
    // calls_ refers to the shell's call list, so service starts and stops sit in the same sequence
    // as the shell's own calls.
    RecordingService(std::string name, std::vector<std::string>& calls)
        : name_(std::move(name)), calls_(calls) {}
    std::string_view name() const override { return name_; }
    // The name is pushed before the error check, so a failing start still shows in the list.
    Result<void> start() override {
        calls_.push_back(name_);
        if (error) return AppError::internal(*error);
        // Only a successful start sets 8732. Otherwise port() stays 0, which the app state then
        // reports as the block-page port.
        port_ = 8732;
        return {};
    }
    void stop() override { calls_.push_back("stop " + name_); }
    uint16_t port() const override { return port_; }

    // When set, start fails with an internal error that carries this text.
    std::optional<std::string> error;

  private:
    std::string name_;
    std::vector<std::string>& calls_;
    uint16_t port_ = 0;
};

class SetupHookTest : public test::DbTest {
  protected:
    // DbTest::SetUp runs first because AppState is built on db_.
    void SetUp() override {
        DbTest::SetUp();
        state_ = std::make_unique<AppState>(db_);
        auto built = app::generate_context({});
        ASSERT_TRUE(built.has_value());
        context_ = std::move(*built);
        auto& calls = shell_.calls;
        services_.app_monitor = std::make_unique<RecordingService>("monitor", calls);
        services_.address_bar_reader =
            std::make_unique<RecordingService>("address-bar reader", calls);
        auto block_page = std::make_unique<RecordingService>("block page", calls);
        // The raw pointer is taken before ownership moves into services_, so tests can set an
        // error on it. It stays valid as long as services_ holds the server.
        block_page_ = block_page.get();
        services_.block_page_server = std::move(block_page);
        // The thread body only records itself, while clean_apps and clean_sites record themselves
        // when cleanup runs inline instead.
        deps_.cleanup.thread_body = [&calls](db::DbHandle) { calls.push_back("cleanup thread"); };
        deps_.cleanup.clean_apps = [&calls](const db::DbHandle&) { calls.push_back("clean apps"); };
        deps_.cleanup.clean_sites = [&calls](const db::DbHandle&) {
            calls.push_back("clean sites");
        };
        // Returning false without running the body acts like a failed spawn, which makes the hook
        // run clean apps and clean sites inline.
        deps_.spawn_thread = [this](const char* name, std::function<void()> body) {
            shell_.calls.push_back(std::string("spawn ") + name);
            if (!threads_work) return false;
            body();  // run in place: the order stays visible
            return true;
        };
    }

    // A fresh handle over the fixture's state, shell and context for each call.
    AppHandle app() { return AppHandle{*state_, shell_, context_}; }
    // The hook, then what it left for after the first frame, as the shell runs them.
    Result<void> run_hook() {
        // A failure of the hook itself comes back as run_hook's result, as the autostart case
        // shows with only "register_autostart" in the list.
        QV_CHECK(setup_hook(app(), services_, deps_, std::chrono::steady_clock::now()));
        return shell_.run_after_paint();
    }
    void set_theme(const std::string& value) {
        exec("INSERT INTO app_settings (key, value) VALUES ('theme', '" + value + "')");
    }

    test::FakeShell shell_;
    std::unique_ptr<AppState> state_;
    shell::AppContext context_;
    SetupDeps deps_;
    Services services_;
    RecordingService* block_page_ = nullptr;
    bool threads_work = true;
};

// Full run: autostart is registered with "--autostart", one app_visits row is written, and with no
// theme row both colours are dark. The block-page port reaches the app state as 8732.
TEST_F(SetupHookTest, StartsEverythingInOrderAndLogsTheMilestones) {
    test::LogCapture logs;
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_THAT(shell_.calls, ElementsAre("register_autostart", "window.background",
                                          "webview.background", "monitor", "address-bar reader",
                                          "block page", "spawn quorvel-startup-cleanup",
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

// Calling the hook alone shows what happens before the first frame: autostart and colours only.
// The address-bar setting is already applied, but no service has started and the port is still 0.
TEST_F(SetupHookTest, OnlyTheWindowColourComesBeforeTheFirstFrame) {
    ASSERT_TRUE(setup_hook(app(), services_, deps_, std::chrono::steady_clock::now()));
    // The hook has returned: the page can be served and painted.
    EXPECT_THAT(shell_.calls,
                ElementsAre("register_autostart", "window.background", "webview.background"));
    EXPECT_EQ(state_->block_page_port(), 0);
    EXPECT_TRUE(services_.address_bar.reading_enabled());
    // Queued after-paint work is what later starts the services and builds the tray.
    ASSERT_FALSE(shell_.after_paint.empty());

    ASSERT_TRUE(shell_.run_after_paint());
    EXPECT_THAT(shell_.calls, ElementsAre("register_autostart", "window.background",
                                          "webview.background", "monitor", "address-bar reader",
                                          "block page", "spawn quorvel-startup-cleanup",
                                          "cleanup thread", "tray.menu", "tray.icon"));
    EXPECT_EQ(state_->block_page_port(), 8732);
}

// Through shell_.run, a tray failure in the after-paint work fails the run with the "setup hook
// failed: " prefix, and the event loop is never entered.
TEST_F(SetupHookTest, AFailureAfterTheFirstFrameFailsTheShellsRun) {
    shell_.fail_tray_icon = true;
    shell_.setup = [this] {
        return setup_hook(app(), services_, deps_, std::chrono::steady_clock::now());
    };
    bool looped = false;
    shell_.event_loop = [&](test::FakeShell&) { looped = true; };
    auto ran = shell_.run(context_);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().message(), "setup hook failed: internal: tray build: no status area");
    EXPECT_FALSE(looped);
}

// Only the exact lowercase text "false" turns reading off. "False", "0", an empty value and a
// missing row all leave it on.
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
        // Each case starts from the opposite setting, so it proves that the hook sets the flag and
        // does not merely keep it.
        services_.address_bar.set_reading_enabled(!c.reading);
        test::LogCapture logs;
        ASSERT_TRUE(run_hook().has_value());
        EXPECT_EQ(services_.address_bar.reading_enabled(), c.reading);
        // The reader is started exactly when reading is on.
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

// With app_settings gone, both reads fail: reading falls back to on and the colour falls back to
// dark.
TEST_F(SetupHookTest, AnUnreadableSettingMeansReadingIsOn) {
    exec("DROP TABLE app_settings");
    services_.address_bar.set_reading_enabled(false);
    ASSERT_TRUE(run_hook().has_value());
    EXPECT_TRUE(services_.address_bar.reading_enabled());
    // The colour read failed too: dark.
    EXPECT_EQ(shell_.window.window_colour, kDarkBackground);
}

// A block-page start failure is only a warning: the port stays 0 and start-up still reaches the
// tray.
TEST_F(SetupHookTest, BothPortsBusyOnlyWarns) {
    block_page_->error =
        "could not bind to 127.0.0.1:80 or 127.0.0.1:8732 — both are taken or not allowed (ports "
        "below 1024 need root or CAP_NET_BIND_SERVICE); the block page is not served";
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

// With the spawn failing, the last five calls show cleanup running inline (apps, then sites)
// before the tray.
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

// An autostart failure stops the hook before any other call. A tray failure comes last, after the
// services have already run.
TEST_F(SetupHookTest, AutostartOrTrayFailureFailsTheHook) {
    shell_.fail_autostart_register = true;
    auto r = run_hook();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "internal: no autostart folder");
    EXPECT_THAT(shell_.calls, ElementsAre("register_autostart"));

    // The call list is cleared so that the second half checks only its own run.
    shell_.fail_autostart_register = false;
    shell_.fail_tray_icon = true;
    shell_.calls.clear();
    r = run_hook();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "internal: tray build: no status area");
    // Everything before the tray already ran.
    EXPECT_EQ(state_->block_page_port(), 8732);
}

// When the window colour is refused, the webview colour is never set, and the hook warns and goes
// on.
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

// Matching is case-sensitive. "light" gives light. "system" follows the shell's light_theme and
// gives dark when that is unknown. Anything else, or no row, gives dark.
TEST_F(SetupHookTest, WindowColourFollowsTheThemeSetting) {
    struct Case {
        std::optional<std::string> theme;
        std::optional<bool> light;
        Rgba expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, kDarkBackground},
        {"light", std::nullopt, kLightBackground},
        {"Light", std::nullopt, kDarkBackground},
        {"dark", true, kDarkBackground},
        {"system", true, kLightBackground},
        {"system", false, kDarkBackground},
        {"system", std::nullopt, kDarkBackground},
        {"System", true, kDarkBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme.value_or("(no row)"));
        exec("DELETE FROM app_settings");
        if (c.theme) set_theme(*c.theme);
        shell_.light_theme = c.light;
        // startup_window_colour reads the database and the shell directly, without running the
        // hook.
        EXPECT_EQ(startup_window_colour(db_, shell_), c.expected);
    }
    // The colours themselves.
    EXPECT_EQ(kLightBackground, (Rgba{229, 220, 201, 255}));
    EXPECT_EQ(kDarkBackground, (Rgba{10, 11, 14, 255}));
}

// A second launch records a visit, then tries show, unminimize and set_focus in turn even when
// each one fails. Without a window it makes no call at all.
TEST_F(SetupHookTest, SecondInstanceRecordsTheVisitAndBringsTheWindowForward) {
    shell_.window.visible = false;
    shell_.window.fail_every_step = true;  // each failure is ignored; the next is still tried
    on_second_instance(app(), shell_, {"quorvel", "--whatever"}, "/nowhere");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_visits"), 1);
    EXPECT_THAT(shell_.calls, ElementsAre("window.show", "window.unminimize", "window.set_focus"));

    shell_.has_window = false;
    shell_.calls.clear();
    on_second_instance(app(), shell_, {}, "");
    EXPECT_TRUE(shell_.calls.empty());
}

TEST_F(SetupHookTest, ASecondLaunchWithALinkShowsItsPageAndNothingElse) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> calls_after_forward;
    };
    const std::vector<Case> cases = {
        {{"quorvel", "quorvel://websites"}, {"show_page websites"}},
        {{"quorvel", "--autostart", "QUORVEL://Apps/"}, {"show_page apps"}},
        {{"/usr/bin/quorvel", "quorvel://dashboard"}, {"show_page dashboard"}},
        // Only the first link counts; one to no page shows the window alone.
        {{"quorvel", "quorvel://nowhere", "quorvel://websites"}, {}},
        {{"quorvel", "quorvel://localhost/index.html"}, {}},
        {{"quorvel", "quorvel://websites/../settings"}, {}},
        {{"quorvel", "quorvel:websites"}, {}},
        {{"quorvel", "https://example.com/"}, {}},
        {{"quorvel", "/tmp/websites"}, {}},
        // The program's own name is no argument.
        {{"quorvel://websites"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.argv));
        shell_.calls.clear();
        on_second_instance(app(), shell_, c.argv, "/nowhere");
        // In every case the window is brought forward first, and only then is a page shown.
        std::vector<std::string> expected{"window.show", "window.unminimize", "window.set_focus"};
        expected.insert(expected.end(), c.calls_after_forward.begin(), c.calls_after_forward.end());
        EXPECT_EQ(shell_.calls, expected);
    }
}

}  // namespace
}  // namespace quorvel::app
