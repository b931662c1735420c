// Closing the window and quitting, as start-up wires them to the shell: the window
// manager's close tells the user once ever (kept in the database, so across starts)
// that Quorvel keeps running and how to quit; Quit, from the page or the tray, ends
// the loop; and without a shell the page's Quit says why it did nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/run.h"
#include "app/setup_hook.h"
#include "app/tray.h"
#include "support/dispatch.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Notice {
    std::string title;
    std::string body;
};

// The fake shell, with a window the window manager can close and notices that
// can be shown (or refused, as a desktop with nothing to show them would).
class ClosingShell final : public shell::DesktopShell {
  public:
    // What the real shell does on a close: hide the window, then call the handler.
    void close_window() {
        (void)inner.window.hide();
        if (closed_) closed_();
    }

    void set_window_closed_handler(shell::WindowClosedFn fn) override { closed_ = std::move(fn); }
    Result<void> show_background_notice(const std::string& title,
                                        const std::string& body) override {
        if (refuse_notices) return AppError::internal("nothing to show it with");
        notices.push_back({title, body});
        return {};
    }

    shell::Window* main_window() override { return inner.main_window(); }
    Result<void> emit(std::string_view e, const Json& p) override { return inner.emit(e, p); }
    void exit(int code) override { inner.exit(code); }
    Result<void> register_autostart(std::vector<std::string> args) override {
        return inner.register_autostart(std::move(args));
    }
    shell::Autostart* autostart() override { return inner.autostart(); }
    Result<void> open_url(std::string_view url) override { return inner.open_url(url); }
    Result<void> create_tray_menu(const std::vector<shell::MenuItem>& items) override {
        return inner.create_tray_menu(items);
    }
    Result<void> create_tray_icon(shell::TrayIconOptions o) override {
        return inner.create_tray_icon(std::move(o));
    }
    std::optional<bool> prefers_light_theme() override { return inner.prefers_light_theme(); }
    void after_first_paint(std::function<Result<void>()> step) override {
        inner.after_first_paint(std::move(step));
    }
    void add_plugin(shell::Plugin p) override { inner.add_plugin(p); }
    void set_second_instance_handler(shell::SecondInstanceFn fn) override {
        inner.set_second_instance_handler(std::move(fn));
    }
    void set_setup_hook(shell::SetupFn fn) override { inner.set_setup_hook(std::move(fn)); }
    void set_command_handler(shell::CommandSink& d) override { inner.set_command_handler(d); }
    Result<int> run(const shell::AppContext& context) override { return inner.run(context); }

    test::FakeShell inner;
    std::vector<Notice> notices;
    bool refuse_notices = false;

  private:
    shell::WindowClosedFn closed_;
};

// Start-up with the closing shell and a database under a temp data folder; each
// start_once is a start of the program, the folder kept between them.
class WindowCloseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_data_home_ = old;
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (old_data_home_) {
            setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    // Runs the program once; `loop` stands in for the event loop. Answers the exit code.
    int start_once(std::function<void(ClosingShell&)> loop) {
        RunDeps d;
        d.make_shell = [loop] {
            auto s = std::make_unique<ClosingShell>();
            s->inner.event_loop = [shell = s.get(), loop](test::FakeShell&) { loop(*shell); };
            return s;
        };
        d.generate_context = [] { return app::generate_context({}); };
        d.make_facilities = [] { return platform::Facilities{}; };
        d.make_setup = [](platform::Facilities&) {
            SetupDeps s;
            s.spawn_thread = [](const char*, std::function<void()>) { return true; };
            return s;
        };
        return run_app(std::move(d));
    }

    test::TempDir dir_;
    std::optional<std::string> old_data_home_;
};

TEST_F(WindowCloseTest, TheFirstCloseEverTellsHowToQuitAndTheProgramGoesOnUntilQuit) {
    std::vector<Notice> first_run;
    int code = start_once([&](ClosingShell& s) {
        s.close_window();
        EXPECT_FALSE(s.inner.window.visible);
        // Nothing ended: the loop goes on, and the page is still answered.
        EXPECT_EQ(s.inner.exit_code, 0);
        EXPECT_THAT(s.inner.calls, ::testing::Not(::testing::Contains(HasSubstr("exit"))));
        s.close_window();
        first_run = s.notices;

        // A second launch brings the window back; the page's Quit then ends the loop.
        s.inner.second_instance({"quorvel"}, "/");
        EXPECT_TRUE(s.inner.window.visible);
        std::optional<CommandReply> quit;
        s.inner.dispatcher->invoke(CommandCall{"quit_app"}, [&](CommandReply r) { quit = r; });
        ASSERT_TRUE(quit.has_value());
        EXPECT_TRUE(quit->ok) << quit->body;
        EXPECT_EQ(s.inner.calls.back(), "exit 0");
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(first_run.size(), 1u);
    EXPECT_EQ(first_run[0].title, "Quorvel is still running");
    EXPECT_THAT(first_run[0].body, HasSubstr("keeps tracking, limits, schedules and blocks"));
    EXPECT_THAT(first_run[0].body, HasSubstr("Quit Quorvel"));
    EXPECT_THAT(first_run[0].body, HasSubstr("Ctrl+Q"));

    // The next start remembers: closing tells nothing more.
    std::vector<Notice> second_run{{"not", "run"}};
    start_once([&](ClosingShell& s) {
        s.close_window();
        second_run = s.notices;
        s.exit(0);
    });
    EXPECT_THAT(second_run, IsEmpty());
}

TEST_F(WindowCloseTest, ANoticeThatCouldNotBeShownIsToldAtTheNextClose) {
    test::LogCapture logs;
    size_t after_refusal = 99;
    start_once([&](ClosingShell& s) {
        s.refuse_notices = true;
        s.close_window();
        after_refusal = s.notices.size();
        s.exit(0);
    });
    EXPECT_EQ(after_refusal, 0u);
    EXPECT_TRUE(logs.contains(
        "warning [shell] the notice that Quorvel keeps running could not be shown: nothing to "
        "show it with"));

    size_t told = 0;
    start_once([&](ClosingShell& s) {
        s.close_window();
        s.close_window();
        told = s.notices.size();
        s.exit(0);
    });
    EXPECT_EQ(told, 1u);
}

TEST_F(WindowCloseTest, TheTraysQuitAndThePagesQuitEndTheLoopTheSameWay) {
    test::LogCapture logs;
    EXPECT_EQ(start_once([](ClosingShell& s) {
                  ASSERT_TRUE(s.inner.tray.has_value());
                  s.inner.tray->on_menu_event("quit");
                  EXPECT_EQ(s.inner.calls.back(), "exit 0");
              }),
              0);
    EXPECT_EQ(start_once([](ClosingShell& s) {
                  s.inner.dispatcher->invoke(CommandCall{"quit_app"}, [](CommandReply) {});
                  EXPECT_EQ(s.inner.calls.back(), "exit 0");
              }),
              0);
    std::vector<std::string> quits;
    for (const auto& line : logs.lines()) {
        if (line.find("[quit]") != std::string::npos) quits.push_back(line);
    }
    EXPECT_THAT(quits,
                ElementsAre("info [quit] asked from the tray; tracking and enforcement stop",
                            "info [quit] asked from the window; tracking and enforcement stop"));
}

class QuitWithoutShellTest : public test::DispatchTest {};

TEST_F(QuitWithoutShellTest, ThePagesQuitWithoutAShellSaysWhy) {
    auto a = call("quit_app");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "internal: quit_app: the desktop shell is not running");
}

}  // namespace
}  // namespace quorvel::app
