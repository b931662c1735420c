// Schedules enforced end to end: a private Xvfb, a real X11 program in front,
// a real database file, the real monitor with the X11 foreground reader and
// the real closer; only the countdown is short.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/timers.h"
#include "domain/process_blocker/process_closer.h"
#include "platform/linux/x11.h"
#include "services/app_monitor/app_monitor.h"
#include "services/app_monitor/monitor_fixture.h"
#include "support/built.h"
#include "support/db_fixture.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace quorvel::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture for both X11 tests: each test gets the base's database, a private Xvfb with DISPLAY
// pointed at it, a platform whose foreground reader and process closer speak X11, and a running
// timer service that the monitor is later given.
class ScheduleX11Test : public test::DbTest {
  protected:
    void SetUp() override {
        // Checked before DbTest::SetUp, so a machine without Xvfb skips without building the
        // database or a server.
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
        DbTest::SetUp();
        server_ = std::make_unique<test::XvfbServer>();
        ASSERT_TRUE(server_->listening());
        // DISPLAY is set only after the server listens and before the reader and closer are made,
        // so both reach this private server rather than any desktop display.
        display_ = std::make_unique<test::ScopedEnv>("DISPLAY", server_->display().c_str());
        platform_.foreground = platform::make_x11_foreground_reader();
        // The process table is built around the X11 window closer, which is why a closed program
        // with a window logs "asked to close" instead of simply dying.
        platform_.processes = platform::make_process_table(platform::make_x11_window_closer());
        ASSERT_TRUE(timers_.start().has_value());
    }

    void TearDown() override {
        // The case ends first so the monitor, which holds a pointer to timers_, is stopped before
        // the timer service.
        end_case();
        timers_.stop();
    }

    // Resets everything one loop case leaves behind; it runs before each case and again in
    // TearDown, and a second call does nothing because monitor_ is null and window_ is -1 by then.
    void end_case() {
        // Stopped before the window is killed, so no poll or countdown acts on the dying process.
        if (monitor_) monitor_->stop();
        monitor_.reset();
        // window_ is -1 when nothing runs or window_ended already reaped it; kill with -1 would
        // signal every process the user may signal.
        if (window_ > 0) {
            ::kill(window_, SIGKILL);
            ::waitpid(window_, nullptr, 0);
            // Marked gone so a later call neither kills nor waits on a pid that may have been
            // reused.
            window_ = -1;
        }
        // Cleared so the next case's event counts start at zero.
        events_.clear();
    }

    // The test window under a name of its own; it is in front once this returns.
    void show_window(const std::string& name) {
        // The closer matches paths exactly (PathMatch::Exact), so the copy is named by its
        // resolved path, with any symlink in the temporary directory taken out.
        exe_ = fs::canonical(dir_.path()) / name;
        // A copy per name gives each case its own program key; copy_file fails if the file exists,
        // so each name is used only once.
        fs::copy_file(test::built("tests/x11_focus_window"), exe_);
        fs::permissions(exe_, fs::perms::owner_all);
        log_ = (dir_.path() / (name + ".log")).string();
        // The child sends its stdout to the log and runs the copy with "Focus app" as its
        // argument; _exit(127) is reached only if exec fails, and it skips the test runner's exit
        // handlers in the child.
        window_ = ::fork();
        if (window_ == 0) {
            int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::execl(exe_.c_str(), exe_.c_str(), "Focus app", nullptr);
            ::_exit(127);
        }
        // The window program's first log line begins "window ", so an empty or partial log keeps
        // the wait going.
        ASSERT_TRUE(test::wait_for([&] { return window_log().starts_with("window "); }));
    }

    std::string window_log() { return test::read_small_file(log_); }

    // Ended (and reaped) within the bound.
    bool window_ended(std::chrono::milliseconds within) {
        // waitpid with WNOHANG returns the pid only once the child has exited, and that call also
        // reaps it, hence window_ is set to -1 so end_case does not kill or wait on it again.
        return test::wait_for(
            [&] {
                if (::waitpid(window_, nullptr, WNOHANG) != window_) return false;
                window_ = -1;
                return true;
            },
            within);
    }

    void start_monitor() {
        // The 50 ms poll and 300 ms countdown keep the test short: twenty polls take at least a
        // second, more than three countdowns.
        AppMonitorDeps deps{
            .service = {db_, platform_, sleeper_, events_.sink()},
            .pending_hard_kills = pending_,
            .close_program =
                [this](std::string_view path) {
                    // Closing goes through the X11-backed process table, matching the full path
                    // exactly; the result is widened to int64_t for the dependency's signature.
                    return static_cast<int64_t>(domain::kill_process_by_path(
                        platform_.processes.get(), sleeper_, path, domain::PathMatch::Exact));
                },
            .own_exe_path = std::nullopt,
            .poll_period = 50ms,
            .countdown = 300ms,
            .timers = &timers_,
        };
        monitor_ = std::make_unique<AppMonitor>(std::move(deps));
        // Must start before any case waits on polls or on the window to end.
        ASSERT_TRUE(monitor_->start().has_value());
    }

    fs::path exe_;
    std::string log_;
    pid_t window_ = -1;
    std::unique_ptr<test::XvfbServer> server_;
    std::unique_ptr<test::ScopedEnv> display_;
    platform::Facilities platform_;
    // Passed both to the service and to the closer.
    Sleeper sleeper_{0.1};
    TimerService timers_;
    PendingHardKills pending_;
    test::EventRecorder events_;
    // Declared last so it is destroyed first, before the events, pending kills, timers and
    // platform it was given references to.
    std::unique_ptr<AppMonitor> monitor_;
};

TEST_F(ScheduleX11Test, ALiveScheduleClosesTheProgramAfterTheWarningOthersLeaveItAlone) {
    struct Case {
        const char* what;
        const char* program;
        bool enabled;
        bool live_now;
        bool closes;
    };
    // Only a schedule that is both enabled and covers the current minute may close the program.
    const Case cases[] = {
        {"live", "Focus-Live", true, true, true},
        {"switched off", "Focus-Off", false, true, false},
        {"not live now", "Focus-Later", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        end_case();
        // Both tables are emptied so MAX(id) below picks this case's own rows.
        exec("DELETE FROM schedules; DELETE FROM apps");
        show_window(c.program);
        // The program key of the running copy's path is stored as bundle_id, which is what the
        // warning payload carries back.
        std::string key = domain::program_key(exe_.string());
        exec("INSERT INTO apps (bundle_id, display_name) VALUES ('" + key + "', 'Focus app')");
        int64_t app_id = scalar("SELECT MAX(id) FROM apps");
        // Around the local minute now (a window past midnight where it must be),
        // or the hours on the far side of the clock.
        int64_t m = local_now().hour * 60 + local_now().minute;
        // Live: from an hour before now to an hour after; e.g. at 00:30 (m = 30) start = 1410 and
        // end = 90, a window across midnight. Not live: two to three hours ahead, e.g. m = 600
        // gives 720 to 780.
        int64_t start = (m + (c.live_now ? 1440 - 60 : 120)) % 1440;
        int64_t end = (m + (c.live_now ? 60 : 180)) % 1440;
        exec(
            "INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes, "
            "app_ids_json) VALUES ('Deep work', " +
            std::string(c.enabled ? "1" : "0") + ", 127, " + std::to_string(start) + ", " +
            std::to_string(end) + ", '[" + std::to_string(app_id) + "]')");
        int64_t schedule_id = scalar("SELECT MAX(id) FROM schedules");
        start_monitor();

        if (c.closes) {
            // Ten seconds is far beyond the 300 ms countdown, leaving room for a slow X server.
            ASSERT_TRUE(window_ended(10s)) << "still running after the countdown";
            // The window program logs "asked to close", showing it was closed through X11 rather
            // than killed outright.
            EXPECT_NE(window_log().find("asked to close"), std::string::npos) << window_log();
            auto warnings = events_.payloads(kHardBlockWarningEvent);
            // Exactly one warning, although the program is seen on many polls during the
            // countdown.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0]["bundle_id"], key);
            EXPECT_EQ(warnings[0]["schedule_id"], schedule_id);
            EXPECT_EQ(warnings[0]["schedule_name"], "Deep work");
            ASSERT_TRUE(test::wait_for([&] { return events_.count(kHardBlockFiredEvent) == 1; }));
            // The fired event carries the same payload as the warning that preceded it.
            EXPECT_EQ(events_.payloads(kHardBlockFiredEvent)[0], warnings[0]);
        } else {
            // Many polls and several countdowns' worth of time in front.
            ASSERT_TRUE(test::wait_for([&] { return monitor_->polls() >= 20; }, 10s));
            // Half a second more after the polls, and the window must still be running.
            EXPECT_FALSE(window_ended(500ms));
            EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
        }
    }
}

// Programs that never come to the front while the monitor runs: a window
// that lost the front to another before the monitor started, and programs
// without windows. Real processes, found in the real process list.
class ScheduleBackgroundX11Test : public ScheduleX11Test {
  protected:
    // Children still running are killed and reaped before the base tears down; ended() removes the
    // ones already reaped.
    void TearDown() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ScheduleX11Test::TearDown();
    }

    // A copy of `source` under a name unique to this run; answers its path.
    std::string copy_program(const std::string& source, const std::string& name) {
        // The pid suffix keeps names apart between runs, and overwrite_existing stops a leftover
        // copy from making copy_file throw.
        fs::path exe = fs::canonical(dir_.path()) / (name + "-" + std::to_string(::getpid()));
        fs::copy_file(source, exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, fs::perms::owner_all);
        return exe.string();
    }
    // Starts `exe` with `arg`, known as `name`, its output in `name`.log.
    void start(const std::string& exe, const std::string& name, const char* arg) {
        std::string log = (dir_.path() / (name + ".log")).string();
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::execl(exe.c_str(), exe.c_str(), arg, nullptr);
            ::_exit(127);
        }
        // children_ is for teardown; pids_ and logs_ let the test look a child up by name.
        children_.push_back(pid);
        pids_[name] = pid;
        logs_[name] = log;
    }
    std::string start_copy(const std::string& source, const std::string& name, const char* arg) {
        std::string exe = copy_program(source, name);
        start(exe, name, arg);
        return exe;
    }
    std::string start_window_copy(const std::string& name) {
        std::string exe = start_copy(test::built("tests/x11_focus_window"), name, "Win");
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void.
        EXPECT_TRUE(test::wait_for(
            [&] { return test::read_small_file(logs_[name]).starts_with("window "); }));
        return exe;
    }
    int64_t track(const std::string& exe_path) {
        exec("INSERT INTO apps (bundle_id, display_name) VALUES ('" +
             domain::program_key(exe_path) + "', 'Listed')");
        // Answers the new app id for use in a schedule's app list.
        return scalar("SELECT MAX(id) FROM apps");
    }
    // How the child ended, once it has (and been reaped); none while it runs.
    std::optional<int> ended(const std::string& name) {
        int status = 0;
        // WNOHANG: a running child gives nullopt; once reaped it leaves children_ so TearDown does
        // not signal it.
        if (::waitpid(pids_[name], &status, WNOHANG) != pids_[name]) return std::nullopt;
        std::erase(children_, pids_[name]);
        // The number of the signal that ended the child, or 0 for any normal exit whatever its
        // code, so callers can compare with SIGTERM.
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    std::vector<pid_t> children_;
    std::map<std::string, pid_t> pids_;
    std::map<std::string, std::string> logs_;
};

TEST_F(ScheduleBackgroundX11Test, ALiveScheduleClosesListedProgramsThatNeverComeToTheFront) {
    struct Case {
        const char* what;
        bool live_now;
    };
    for (const Case& c : {Case{"live", true}, Case{"not live now", false}}) {
        SCOPED_TRACE(c.what);
        // The tag keeps copy names and map keys distinct between the two loop cases.
        std::string tag = c.live_now ? "live" : "later";
        exec("DELETE FROM schedules; DELETE FROM apps");
        // Started first, so the window in front (shown last) took the front from it.
        std::string listed_window = start_window_copy("listed-window-" + tag);
        // Two processes of one program: the twin below runs the very same copied path, so both
        // share one program key.
        std::string listed_daemon = start_copy("/bin/sleep", "listed-daemon-" + tag, "600");
        start(listed_daemon, "listed-daemon-twin-" + tag, "600");
        // Unlisted and never tracked, so it must survive either case.
        start_copy("/bin/sleep", "other-daemon-" + tag, "600");
        // Shown last so it holds the front while every listed program stays behind it.
        show_window("Front-" + tag);
        int64_t window_app = track(listed_window);
        int64_t daemon_app = track(listed_daemon);
        track(exe_.string());  // the program in front: tracked, listed by no schedule
        int64_t m = local_now().hour * 60 + local_now().minute;
        // The same window arithmetic as in the first test: live spans an hour either side of now,
        // not live lies two to three hours ahead.
        int64_t start = (m + (c.live_now ? 1440 - 60 : 120)) % 1440;
        int64_t end = (m + (c.live_now ? 60 : 180)) % 1440;
        exec(
            "INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes, "
            "app_ids_json) VALUES ('Evening', 1, 127, " +
            std::to_string(start) + ", " + std::to_string(end) + ", '[" +
            std::to_string(window_app) + ", " + std::to_string(daemon_app) + "]')");
        start_monitor();

        if (c.live_now) {
            // The listed window is closed although it never comes to the front while the monitor
            // runs.
            ASSERT_TRUE(
                test::wait_for([&] { return ended("listed-window-" + tag).has_value(); }, 10s));
            EXPECT_NE(test::read_small_file(logs_["listed-window-" + tag]).find("asked to close"),
                      std::string::npos);
            // A program without windows is asked with SIGTERM; both its copies go.
            ASSERT_TRUE(
                test::wait_for([&] { return ended("listed-daemon-" + tag) == SIGTERM; }, 10s));
            ASSERT_TRUE(
                test::wait_for([&] { return ended("listed-daemon-twin-" + tag) == SIGTERM; }, 10s));
            // Two fired events for three closed processes: one per listed program.
            ASSERT_TRUE(test::wait_for([&] { return events_.count(kHardBlockFiredEvent) == 2; }));
            // One warning per program, not per process or per poll.
            std::vector<std::string> warned;
            for (const Json& w : events_.payloads(kHardBlockWarningEvent)) {
                warned.push_back(w["bundle_id"].get<std::string>());
            }
            // Sorted on both sides because the order in which programs are warned is not fixed.
            std::sort(warned.begin(), warned.end());
            std::vector<std::string> expected{domain::program_key(listed_window),
                                              domain::program_key(listed_daemon)};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(warned, expected);
        } else {
            ASSERT_TRUE(test::wait_for([&] { return monitor_->polls() >= 20; }, 10s));
            EXPECT_FALSE(ended("listed-window-" + tag).has_value());
            EXPECT_FALSE(ended("listed-daemon-" + tag).has_value());
            EXPECT_EQ(events_.count(kHardBlockWarningEvent), 0u);
        }
        // Unlisted programs are left alone either way.
        EXPECT_FALSE(window_ended(0ms));
        EXPECT_FALSE(ended("other-daemon-" + tag).has_value());
        // Ends the monitor and the front window; the background children remain until TearDown
        // kills them.
        end_case();
    }
}

}  // namespace
}  // namespace quorvel::services
