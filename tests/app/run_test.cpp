/*
 * Runs the whole start-up, run_app, with its parts injected: a fake shell whose event loop each
 * test scripts, a generated context, empty platform facilities, and a setup whose thread spawner
 * starts nothing. XDG_DATA_HOME points at a temp folder for each test, so the database file is
 * created there and the old value comes back afterwards. The tests follow start-up in order:
 * plugins and the setup hook come before the loop, and commands and second launches are served
 * from the loop. The loop's exit code becomes the process's; a context that fails ends with 101.
 * An unopenable database, a damaged one the user will not move aside, and a failing setup hook
 * each end the process with 1.
 */
#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/app_context.h"
#include "app/commands/command.h"
#include "app/config.h"
#include "app/setup_hook.h"
#include "db/database.h"
#include "support/clock.h"
#include "support/fake_shell.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;

// Start-up with a fake shell and a database under a temp data folder.
class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The old value is kept so TearDown can restore it, or unset the variable when there was
        // none.
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) old_data_home_ = old;
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        // In gtest's threadsafe style each death test re-runs the test binary rather than forking
        // the current process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        if (old_data_home_) {
            setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    RunDeps deps() {
        RunDeps d;
        // Each call builds a new fake shell; its loop records that it ran and then runs the test's
        // script, if one is set.
        d.make_shell = [this] {
            auto s = std::make_unique<test::FakeShell>();
            s->event_loop = [this](test::FakeShell& shell) {
                looped_ = true;
                if (event_loop_) event_loop_(shell);
            };
            return s;
        };
        d.generate_context = [] { return app::generate_context({}); };
        d.make_facilities = [] { return platform::Facilities{}; };
        d.make_setup = [](platform::Facilities&) {
            SetupDeps s;
            // The spawner reports success without running the function, so no background work from
            // setup ever runs here.
            s.spawn_thread = [](const char*, std::function<void()>) { return true; };
            return s;
        };
        return d;
    }

    test::TempDir dir_;
    std::optional<std::string> old_data_home_;
    bool looped_ = false;
    std::function<void(test::FakeShell&)> event_loop_;
};

TEST_F(RunTest, BuildsTheShellRunsItAndServesCommandsFromTheLoop) {
    std::string version;
    bool looped = false;
    // The shell lives as long as start-up does: look at it from inside its loop.
    event_loop_ = [&](test::FakeShell& s) {
        looped = true;
        EXPECT_THAT(s.plugins, ElementsAre(shell::Plugin::Opener, shell::Plugin::Dialog,
                                           shell::Plugin::Notification, shell::Plugin::Updater,
                                           shell::Plugin::SingleInstance));
        ASSERT_NE(s.ran_with, nullptr);
        EXPECT_EQ(s.ran_with->main_window.label, "main");
        // The setup hook ran inside the shell's run, before the loop.
        EXPECT_TRUE(s.tray.has_value());
        EXPECT_THAT(s.autostart_args, ElementsAre("--autostart"));

        // Commands reach the dispatcher that start-up handed to the shell, called the same way the
        // page calls it.
        ASSERT_NE(s.dispatcher, nullptr);
        s.dispatcher->invoke(CommandCall{"get_app_version"},
                             [&](CommandReply r) { version = r.body; });
        // A second launch while the loop runs brings the window forward.
        s.calls.clear();
        // The arguments and working folder of a second launch do not change the answer: the window
        // is shown, unminimized and focused, in that order.
        s.second_instance({"quorvel", "--autostart"}, "/");
        EXPECT_THAT(s.calls, ElementsAre("window.show", "window.unminimize", "window.set_focus"));
        s.exit(0);
    };
    EXPECT_EQ(run_app(deps()), 0);
    EXPECT_TRUE(looped);
    // The reply body is JSON, so the version comes back as a quoted string.
    EXPECT_EQ(version, "\"" + std::string(kVersion) + "\"");
    // The database file was created where the data folder says.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "com.quorvel.app" / "quorvel.sqlite"));
}

// Exit code 3 is passed both to the finish hook and out of run_app.
TEST_F(RunTest, TheLoopsExitCodeIsTheProcesses) {
    event_loop_ = [](test::FakeShell& s) { s.exit(3); };
    std::optional<int> finished;
    auto d = deps();
    d.finish = [&](int code) { finished = code; };
    EXPECT_EQ(run_app(std::move(d)), 3);
    EXPECT_EQ(finished, 3);
}

TEST_F(RunTest, AContextThatFailsEndsWith101) {
    auto d = deps();
    // The context is generated before any shell is built, so its failure is printed to stderr and
    // the loop never runs.
    d.generate_context = []() -> Result<shell::AppContext> {
        return AppError::internal("version `x` does not parse");
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_app(std::move(d)), 101);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("generated application context"), std::string::npos) << err;
    EXPECT_NE(err.find("version `x` does not parse"), std::string::npos) << err;
    EXPECT_FALSE(looped_);
}

TEST_F(RunTest, AnUnopenableDatabaseIsFatalBeforeAnyWindow) {
    // A file where the data folder should be: the folder cannot be created.
    std::ofstream(dir_.path() / "com.quorvel.app") << "not a folder";
    // The database is opened before any shell is run, and its failure ends the process with code 1
    // and this message.
    EXPECT_EXIT(run_app(deps()), ::testing::ExitedWithCode(1), "failed to open Quorvel database");
}

// The fake shell, able to show a plain window as the real one is: `answer`
// answers in its place.
class AskingShell final : public shell::DesktopShell {
  public:
    // The test's function answers in place of a dialog: a button's index, or nullopt for no
    // answer.
    std::optional<size_t> ask_plainly(const shell::PlainQuestion& q) override { return answer(q); }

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
    std::function<std::optional<size_t>(const shell::PlainQuestion&)> answer;
};

// The button labelled `label`.
std::optional<size_t> press(const shell::PlainQuestion& q, const std::string& label) {
    // The first button whose label matches exactly is pressed; with no such label this counts as
    // no answer.
    for (size_t i = 0; i < q.buttons.size(); ++i) {
        if (q.buttons[i] == label) return i;
    }
    return std::nullopt;
}

TEST_F(RunTest, ADamagedDatabaseIsExplainedBeforeAnyWindowAndMovingItAsideGoesOn) {
    test::ScopedTz tz("UTC");
    test::FakeClock clock;
    clock.set("2026-12-15T12:00:00Z");
    auto folder = dir_.path() / "com.quorvel.app";
    std::filesystem::create_directories(folder);
    // 8192 bytes of 'g' are not a database, so opening it fails and the user is asked what to do.
    std::ofstream(folder / "quorvel.sqlite") << std::string(8192, 'g');
    std::vector<std::string> asked;
    bool looped = false;
    auto d = deps();
    d.make_shell = [&] {
        auto s = std::make_unique<AskingShell>();
        // A raw pointer to the shell is safe to hold, since the shell outlives every question
        // asked of it; a question asked before any shell call is marked.
        s->answer = [&asked, shell = s.get()](const shell::PlainQuestion& q) {
            // Nothing of the shell has run yet: no window, no web view.
            asked.push_back(q.title + (shell->inner.calls.empty() ? " (before run)" : ""));
            return press(q, "Move Aside and Start Fresh");
        };
        s->inner.event_loop = [&looped](test::FakeShell& inner) {
            looped = true;
            inner.exit(0);
        };
        return s;
    };
    EXPECT_EQ(run_app(std::move(d)), 0);
    EXPECT_THAT(asked, ElementsAre("Quorvel could not start (before run)"));
    EXPECT_TRUE(looped);
    // The damaged file keeps its bytes under a name ending in the local date, and a fresh database
    // opens at the old path.
    EXPECT_EQ(test::read_small_file(folder / "quorvel.sqlite.damaged-2026-12-15"),
              std::string(8192, 'g'));
    EXPECT_TRUE(db::open_database((folder / "quorvel.sqlite").string()).has_value());
}

TEST_F(RunTest, QuittingOrNoWindowEndsWithTheDatabaseLine) {
    auto folder = dir_.path() / "com.quorvel.app";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "quorvel.sqlite") << std::string(8192, 'g');
    using Answer = std::function<std::optional<size_t>(const shell::PlainQuestion&)>;
    // Pressing Quit and giving no answer both end with code 1 and the database's own error.
    for (const Answer& answer :
         {Answer([](const shell::PlainQuestion& q) { return press(q, "Quit"); }),
          Answer([](const shell::PlainQuestion&) { return std::nullopt; })}) {
        auto d = deps();
        d.make_shell = [answer] {
            auto s = std::make_unique<AskingShell>();
            s->answer = answer;
            return s;
        };
        EXPECT_EXIT(run_app(std::move(d)), ::testing::ExitedWithCode(1),
                    "failed to open Quorvel database: Db\\(\"file is not a database\"\\)");
    }
}

TEST_F(RunTest, AFailingSetupHookIsFatal) {
    auto d = deps();
    d.make_shell = [] {
        auto s = std::make_unique<test::FakeShell>();
        // The tray menu is built inside the setup hook, so its failure fails the shell's run and
        // the whole chain of messages is printed.
        s->fail_tray_menu = true;
        return s;
    };
    EXPECT_EXIT(run_app(std::move(d)), ::testing::ExitedWithCode(1),
                "error while running the desktop shell: setup hook failed: internal: tray menu");
}

}  // namespace
}  // namespace quorvel::app
