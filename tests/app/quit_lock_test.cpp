// Quitting while a lock is in force, and the log-in entry a lock holds: with a
// locked focus session or a locked timed block set up through the page's
// commands on a real database file, the page's Quit and the tray's Quit hide
// the window and leave the program running (the tray telling why in a desktop
// notice) until no lock is in force; the start-at-log-in entry, a real file
// under a temp $XDG_CONFIG_HOME, is there while a lock is in force whatever the
// user chose and goes with the lock unless the user asked for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/tray.h"
#include "app/window_control.h"
#include "db/repo/settings.h"
#include "domain/focus_block/focus_block.h"
#include "platform/hosts.h"
#include "shell/autostart.h"
#include "support/clock.h"
#include "support/dispatch.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr uint32_t kQuitLockUser = 1001;

// The scripted shell for the window, the loop and the tray; a real XDG entry
// for start at log-on; the notices it was asked to show.
class QuitLockShell final : public shell::Shell {
  public:
    explicit QuitLockShell(const shell::AppContext& context) : context_(context) {}

    shell::Window* main_window() override { return inner.main_window(); }
    Result<void> emit(std::string_view e, const Json& p) override { return inner.emit(e, p); }
    void exit(int code) override { inner.exit(code); }
    Result<void> register_autostart(std::vector<std::string> args) override {
        QV_TRY(auto entry, shell::XdgAutostart::user_entry_path(context_.package_name));
        autostart_ = std::make_unique<shell::XdgAutostart>(
            entry, shell::AutostartLabels{context_.product_name, context_.description},
            "/opt/quorvel/quorvel", std::move(args));
        return {};
    }
    shell::Autostart* autostart() override { return autostart_.get(); }
    Result<void> open_url(std::string_view url) override { return inner.open_url(url); }
    Result<void> create_tray_menu(const std::vector<shell::MenuItem>& items) override {
        return inner.create_tray_menu(items);
    }
    Result<void> create_tray_icon(shell::TrayIconOptions o) override {
        return inner.create_tray_icon(std::move(o));
    }
    std::optional<bool> prefers_light_theme() override { return std::nullopt; }
    Result<void> show_background_notice(const std::string& title,
                                        const std::string& body) override {
        notices.push_back(title + " | " + body);
        return {};
    }

    test::FakeShell inner;
    std::vector<std::string> notices;

  private:
    const shell::AppContext& context_;
    std::unique_ptr<shell::XdgAutostart> autostart_;
};

class QuitLockTest : public test::DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        clock_.set("2025-03-10T12:00:00Z");
        fs::create_directories(hosts_.parent_path());
        std::ofstream(hosts_) << "127.0.0.1 localhost\n";
        services_.website_blocker =
            std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
                .db = db_,
                .hosts =
                    platform::make_direct_hosts_writer(platform::make_hosts_files(), kQuitLockUser),
                .unblocks = services_.temporary_unblocks,
                .subscribers = services_.blocklist_subscribers,
                .timers = timers_,
            });
        context_ = *app::generate_context({});
        ASSERT_TRUE(shell_.register_autostart({"--autostart"}).has_value());
        CommandEnv env{*state_, platform_.facilities, services_};
        env.shell = &shell_;
        env.context = &context_;
        dispatcher_ = std::make_unique<Dispatcher>(env, command_table());
    }
    void TearDown() override {
        DispatchTest::TearDown();
        services_.website_blocker.reset();
    }

    // What start-up does once the window drew: the tray, with its minute.
    void start() {
        ASSERT_TRUE(build_tray(AppHandle{*state_, shell_, context_}, &timers_).has_value());
    }

    // A locked profile of 25 minutes of focus that blocks nothing, started now.
    void start_locked_session() {
        auto made = ok("insert_focus_profile",
                       R"({"name": "Deep work", "mode": "custom", "durationMinutes": 25,
                           "breakMinutes": 0, "cycles": 1, "blockedAppIdsJson": "[]",
                           "blockedSitesJson": "[]", "applyBlocks": true, "locked": true})");
        const int64_t id = made.value["id"].get<int64_t>();
        ok("start_focus_block", R"({"profileId": )" + std::to_string(id) + R"(, "startedAtMs": )" +
                                    std::to_string(unix_now_ms()) + "}");
    }
    void start_locked_timed_block(int64_t minutes) {
        ok("block_blocked_site_temporarily", R"({"site": "news.example.com", "durationMinutes": )" +
                                                 std::to_string(minutes) + R"(, "locked": true})");
    }
    // The clock moves on to `hh:mm` (UTC) and the timers with it, as the minutes pass.
    void at(const std::string& hh_mm) {
        const int64_t before = unix_now_ms();
        clock_.set("2025-03-10T" + hh_mm + ":00Z");
        timers_.advance(std::chrono::milliseconds(unix_now_ms() - before));
    }

    fs::path entry() const {
        return config_.path() / "autostart" / (context_.package_name + ".desktop");
    }
    bool entry_there() const { return fs::exists(entry()); }
    bool users_choice() { return ok("get_autostart_enabled").value.get<bool>(); }
    std::optional<std::string> setting(std::string_view key) {
        auto guard = db_->lock();
        return db::read_setting(*guard, key).value_or(std::nullopt);
    }
    // The page's Quit: true when the window was only hidden.
    bool page_quits() { return ok("quit_app").value.get<bool>(); }
    bool exited() const {
        return !shell_.inner.calls.empty() && shell_.inner.calls.back() == "exit 0";
    }

    test::TempDir config_;
    test::ScopedEnv config_home_{"XDG_CONFIG_HOME", config_.path().c_str()};
    test::TempDir root_;
    test::ScopedEnv system_root_{"SystemRoot", root_.path().c_str()};
    fs::path hosts_ = root_.path() / "System32" / "drivers" / "etc" / "hosts";
    test::ScopedTz tz_{"UTC"};
    test::FakeClock clock_;
    test::ManualTimers timers_;
    shell::AppContext context_;
    QuitLockShell shell_{context_};
};

TEST_F(QuitLockTest, ThePagesQuitHidesTheWindowWhileALockIsInForceAndQuitsAfter) {
    test::LogCapture logs;
    start();
    start_locked_session();  // until 12:25
    shell_.inner.calls.clear();
    EXPECT_TRUE(page_quits());
    EXPECT_THAT(shell_.inner.calls, ElementsAre("window.hide"));
    EXPECT_FALSE(shell_.inner.window.visible);
    EXPECT_TRUE(logs.contains(
        "info [quit] asked from the window; Deep work is locked until 12:25, so the window is "
        "hidden and Quorvel keeps running"));

    // The session's lock over, a locked timed block still holds the program.
    start_locked_timed_block(45);  // until 12:45
    at("12:30");
    shell_.inner.calls.clear();
    EXPECT_TRUE(page_quits());
    EXPECT_THAT(shell_.inner.calls, Not(Contains(HasSubstr("exit"))));

    at("12:46");
    shell_.inner.calls.clear();
    EXPECT_FALSE(page_quits());
    EXPECT_THAT(shell_.inner.calls, ElementsAre("exit 0"));
    EXPECT_TRUE(logs.contains("info [quit] asked from the window; tracking and enforcement stop"));
    // The page asks for no notice: its dialog said it all.
    EXPECT_THAT(shell_.notices, IsEmpty());
}

TEST_F(QuitLockTest, TheTraysQuitHidesTheWindowAndTellsWhyInTheLocksWords) {
    start();
    start_locked_session();  // until 12:25
    ASSERT_TRUE(shell_.inner.tray.has_value());
    auto quit = [&] {
        shell_.inner.calls.clear();
        shell_.inner.tray->on_menu_event("quit");
    };
    quit();
    EXPECT_THAT(shell_.inner.calls, ElementsAre("window.hide"));
    EXPECT_THAT(shell_.notices,
                ElementsAre("Quorvel is locked | Deep work is locked until 12:25. Quorvel keeps "
                            "running until then; quitting now only hides its window."));

    // Two locks: the one that ends last is named, whether or not the window shows.
    start_locked_timed_block(45);
    shell_.inner.window.visible = true;
    quit();
    EXPECT_FALSE(exited());
    EXPECT_EQ(shell_.notices.back(),
              "Quorvel is locked | news.example.com is locked until 12:45. Quorvel keeps running "
              "until then; quitting now only hides its window.");

    at("12:46");
    const size_t told = shell_.notices.size();
    quit();
    EXPECT_TRUE(exited());
    EXPECT_EQ(shell_.notices.size(), told);
}

TEST_F(QuitLockTest, TheLogInEntryIsHeldWhileALockIsInForceAndTheUsersChoiceStays) {
    struct Case {
        const char* what;
        bool on_before;                   // the user's choice before the lock
        std::optional<bool> switched_to;  // the user's switch during the lock
        bool choice_during;               // what get_autostart_enabled says during it
        bool entry_after;                 // whether the entry outlives the lock
    };
    const Case cases[] = {
        {"off: the lock's entry comes and goes", false, std::nullopt, false, false},
        {"on: the user's entry stays", true, std::nullopt, true, true},
        {"switched on during the lock: it stays", false, true, true, true},
        {"switched off during the lock: it goes with the lock", true, false, false, false},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM app_settings; DELETE FROM focus_profiles");
        clock_.set("2025-03-10T12:00:00Z");
        ok("set_autostart_enabled", c.on_before ? R"({"enabled": true})" : R"({"enabled": false})");
        ASSERT_EQ(entry_there(), c.on_before);

        start_locked_session();
        ASSERT_TRUE(entry_there()) << "no entry while the lock is in force";
        EXPECT_THAT(test::read_small_file(entry()), HasSubstr("\nExec=\"/opt/quorvel/quorvel\" "
                                                              "\"--autostart\"\n"));
        EXPECT_EQ(users_choice(), c.on_before);
        if (c.switched_to) {
            ok("set_autostart_enabled",
               *c.switched_to ? R"({"enabled": true})" : R"({"enabled": false})");
            EXPECT_TRUE(entry_there()) << "the switch took the entry while the lock holds";
        }
        EXPECT_EQ(users_choice(), c.choice_during);
        EXPECT_EQ(setting("start_with_windows").value_or("absent"),
                  c.choice_during ? "true" : "false");

        // Removed by hand while the lock holds, it is back within the minute.
        if (!c.choice_during) {
            fs::remove(entry());
            at("12:05");
            EXPECT_TRUE(entry_there());
        }

        at("12:26");
        EXPECT_EQ(entry_there(), c.entry_after);
        EXPECT_EQ(users_choice(), c.entry_after);
        EXPECT_EQ(setting("start_with_windows").value_or("absent"),
                  c.entry_after ? "true" : "false");
        // Nothing of the lock is left to take the entry later.
        at("12:30");
        EXPECT_EQ(entry_there(), c.entry_after);
    }
}

TEST_F(QuitLockTest, ALockFromBeforeTheStartHoldsTheEntryFromTheStart) {
    // Stored by an earlier run that was ended by a log-out.
    start_locked_timed_block(45);
    EXPECT_FALSE(entry_there());
    start();
    EXPECT_TRUE(entry_there());
    EXPECT_FALSE(users_choice());
    // A timed block's end is a write of its own: the entry goes with it.
    at("12:46");
    EXPECT_FALSE(entry_there());
    EXPECT_FALSE(users_choice());
}

}  // namespace
}  // namespace quorvel::app
