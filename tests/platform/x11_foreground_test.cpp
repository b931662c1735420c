// The X11 foreground reader on a private Xvfb, with real windows of real
// programs: the monitor's sample of them, and whether it can measure at all.
#include "platform/linux/x11.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "plugins/app_monitor/foreground_sample.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class X11ForegroundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
        server_ = std::make_unique<test::XvfbServer>();
        ASSERT_TRUE(server_->listening());
        display_ = std::make_unique<test::ScopedEnv>("DISPLAY", server_->display().c_str());
        reader_ = make_x11_foreground_reader();
        // Reachable by every user, as a program installed for all would be.
        root_ = fs::canonical(dir_.path());
        fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read |
                                   fs::perms::others_exec | fs::perms::group_read |
                                   fs::perms::group_exec);
    }

    void TearDown() override {
        for (pid_t pid : windows_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A copy of the test window at `relative`, started (as nobody when asked);
    // it has made itself the active window once this returns.
    pid_t show_window(const std::string& relative, bool as_nobody = false) {
        fs::path exe = root_ / relative;
        fs::create_directories(exe.parent_path());
        fs::permissions(exe.parent_path(), fs::perms::owner_all | fs::perms::others_read |
                                               fs::perms::others_exec | fs::perms::group_read |
                                               fs::perms::group_exec);
        fs::copy_file(std::string(QUORVEL_BINARY_DIR) + "/tests/x11_focus_window", exe);
        fs::permissions(exe,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        std::string log = (root_ / ("window-" + std::to_string(windows_.size()))).string();
        std::vector<std::string> words;
        if (as_nobody) {
            words = {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"};
        }
        words.push_back(exe.string());
        words.push_back("Focus title");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        windows_.push_back(pid);
        EXPECT_TRUE(test::wait_for([&] {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().starts_with("window ");
        })) << exe;
        return pid;
    }

    bool in_front(pid_t pid) {
        auto sample = reader_->sample();
        return sample && sample->pid == static_cast<uint32_t>(pid);
    }

    test::TempDir dir_;
    fs::path root_;
    std::unique_ptr<test::XvfbServer> server_;
    std::unique_ptr<test::ScopedEnv> display_;
    std::unique_ptr<ForegroundReader> reader_;
    std::vector<pid_t> windows_;
};

TEST_F(X11ForegroundTest, ProgramInAFolderThatIsNotUtf8IsSampledAsValidText) {
    std::string raw = (root_ / "bad-\xff\xfe-folder" / "Focus-App").string();
    pid_t pid = show_window("bad-\xff\xfe-folder/Focus-App");
    ASSERT_TRUE(test::wait_for([&] { return in_front(pid); }));

    auto sample = plugins::sample_foreground(reader_.get());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, plugins::program_key(raw));
    EXPECT_EQ(sample->exe_path, to_valid_utf8(sample->exe_path));
    EXPECT_NE(sample->exe_path.find("bad-\xEF\xBF\xBD\xEF\xBF\xBD-folder/focus-app"),
              std::string::npos)
        << sample->exe_path;
    EXPECT_EQ(sample->exe_stem, "focus-app");
    EXPECT_EQ(sample->title, "Focus title");
}

TEST_F(X11ForegroundTest, WindowOfAnotherUsersProcessIsNoForegroundProgram) {
    pid_t mine = show_window("mine/focus-app");
    ASSERT_TRUE(test::wait_for([&] { return in_front(mine); }));

    pid_t theirs = show_window("theirs/focus-app", /*as_nobody=*/true);
    // Their window takes the front; from then on nothing counts as in front.
    ASSERT_TRUE(test::wait_for([&] { return !in_front(mine); }));
    for (int i = 0; i < 20; ++i) {
        auto sample = reader_->sample();
        EXPECT_FALSE(sample) << "credited to pid " << sample->pid << " (theirs: " << theirs << ")";
        if (sample) break;
        ::usleep(5000);
    }
}

// Sets a window's _NET_WM_PID as its own client would.
void set_wm_pid(const std::string& display, uint32_t window, uint32_t pid) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen_number);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const char* name = "_NET_WM_PID";
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, cookie, nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

uint32_t active_window(const std::string& display);

// Inside a sandbox with its own process ids, a window's _NET_WM_PID holds the
// sandbox's id (often 2). The server knows the real one from the socket.
TEST_F(X11ForegroundTest, AWindowIsItsClientsProcessWhateverItsPidPropertySays) {
    pid_t pid = show_window("sandboxed/focus-app");
    ASSERT_TRUE(test::wait_for([&] { return in_front(pid); }));
    uint32_t window = active_window(server_->display());
    ASSERT_NE(window, 0u);

    for (uint32_t claimed : {2u, 1u, static_cast<uint32_t>(::getpid())}) {
        SCOPED_TRACE(claimed);
        set_wm_pid(server_->display(), window, claimed);
        auto sample = reader_->sample();
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->pid, static_cast<uint32_t>(pid));
    }

    // The closer finds the window by the same id and asks it to close.
    auto closer = make_x11_window_closer();
    EXPECT_EQ(closer->close_windows_of(static_cast<uint32_t>(::getpid())), 0u);
    EXPECT_EQ(closer->close_windows_of(static_cast<uint32_t>(pid)), 1u);
    EXPECT_TRUE(test::wait_for([&] {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    }));
    windows_.erase(std::find(windows_.begin(), windows_.end(), pid));
}

// ---- whether the reader can measure at all ----

// A session's environment for one reader, changeable while it lives, without
// touching the process's own.
class SessionEnv {
  public:
    explicit SessionEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
    void set(const std::string& name, const std::string& value) {
        std::lock_guard lock(mu_);
        vars_[name] = value;
    }
    EnvLookup lookup() {
        return [this](const char* name) -> std::optional<std::string> {
            std::lock_guard lock(mu_);
            auto it = vars_.find(name);
            if (it == vars_.end()) return std::nullopt;
            return it->second;
        };
    }

  private:
    std::mutex mu_;
    std::map<std::string, std::string> vars_;
};

// What the root window's _NET_ACTIVE_WINDOW says.
enum class Active { Absent, Zero, TestWindow };

// Sets the root's _NET_ACTIVE_WINDOW as a window manager (or XWayland) would.
void set_active_window(const std::string& display, Active active, uint32_t window) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen_number);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, cookie, nullptr);
    ASSERT_NE(atom, nullptr);
    if (active == Active::Absent) {
        xcb_delete_property(c, root, atom->atom);
    } else {
        uint32_t value = active == Active::Zero ? 0 : window;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1,
                            &value);
    }
    std::free(atom);
    // A round trip, so the change is made before the reader asks.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The window that made itself active, read back from the root.
uint32_t active_window(const std::string& display) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen_number);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, cookie, nullptr);
    uint32_t window = 0;
    if (atom != nullptr) {
        auto prop = xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, prop, nullptr);
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            std::memcpy(&window, xcb_get_property_value(reply), 4);
        }
        std::free(reply);
    }
    std::free(atom);
    xcb_disconnect(c);
    return window;
}

size_t lines_with(const test::LogCapture& log, const std::string& text) {
    auto lines = log.lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

const std::string kNoDisplayText =
    std::string(*foreground_status_message(ForegroundStatus::NoDisplay));
const std::string kWaylandText =
    std::string(*foreground_status_message(ForegroundStatus::WaylandWindow));

TEST_F(X11ForegroundTest, StatusTellsADesktopItCannotReadFromNothingInFront) {
    pid_t pid = show_window("status/focus-app");
    ASSERT_TRUE(test::wait_for([&] { return in_front(pid); }));
    const uint32_t window = active_window(server_->display());
    ASSERT_NE(window, 0u);
    const std::string d = server_->display();

    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        Active active;
        ForegroundStatus status;
    };
    const Case cases[] = {
        {"DISPLAY unset", {}, Active::TestWindow, ForegroundStatus::NoDisplay},
        {"DISPLAY empty", {{"DISPLAY", ""}}, Active::TestWindow, ForegroundStatus::NoDisplay},
        {"no server on DISPLAY",
         {{"DISPLAY", ":64999"}},
         Active::TestWindow,
         ForegroundStatus::NoDisplay},
        {"Wayland session without DISPLAY",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Active::Absent,
         ForegroundStatus::NoDisplay},
        {"Wayland session type, no active X window",
         {{"DISPLAY", d}, {"XDG_SESSION_TYPE", "wayland"}},
         Active::Absent,
         ForegroundStatus::WaylandWindow},
        {"Wayland session type, active X window 0",
         {{"DISPLAY", d}, {"XDG_SESSION_TYPE", "wayland"}},
         Active::Zero,
         ForegroundStatus::WaylandWindow},
        {"WAYLAND_DISPLAY set, no active X window",
         {{"DISPLAY", d}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Active::Zero,
         ForegroundStatus::WaylandWindow},
        {"empty WAYLAND_DISPLAY is no Wayland session",
         {{"DISPLAY", d}, {"WAYLAND_DISPLAY", ""}},
         Active::Zero,
         ForegroundStatus::Measuring},
        {"X11 session with nothing in front",
         {{"DISPLAY", d}, {"XDG_SESSION_TYPE", "x11"}},
         Active::Absent,
         ForegroundStatus::Measuring},
        {"Wayland session with an XWayland window in front",
         {{"DISPLAY", d}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Active::TestWindow,
         ForegroundStatus::Measuring},
        {"X11 session with a window in front",
         {{"DISPLAY", d}},
         Active::TestWindow,
         ForegroundStatus::Measuring},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_active_window(d, c.active, window);
        SessionEnv env(c.env);
        auto reader = make_x11_foreground_reader(env.lookup());
        EXPECT_EQ(reader->status(), ForegroundStatus::Measuring) << "before the first sample";
        for (int poll = 0; poll < 3; ++poll) {
            auto sample = reader->sample();
            EXPECT_EQ(reader->status(), c.status) << "poll " << poll;
            // Measured means a window in front is sampled; a paused reader samples nothing.
            bool expect_sample =
                c.status == ForegroundStatus::Measuring && c.active == Active::TestWindow;
            EXPECT_EQ(sample.has_value(), expect_sample) << "poll " << poll;
            if (sample) {
                EXPECT_EQ(sample->pid, static_cast<uint32_t>(pid));
            }
        }
    }
}

TEST_F(X11ForegroundTest, EachPauseIsLoggedOnceAcrossPolls) {
    pid_t pid = show_window("log/focus-app");
    ASSERT_TRUE(test::wait_for([&] { return in_front(pid); }));
    const uint32_t window = active_window(server_->display());
    ASSERT_NE(window, 0u);

    {
        test::LogCapture log;
        SessionEnv env({});
        auto reader = make_x11_foreground_reader(env.lookup());
        for (int poll = 0; poll < 5; ++poll) reader->sample();
        EXPECT_EQ(lines_with(log, kNoDisplayText + " (DISPLAY is not set)"), 1u);
        EXPECT_EQ(log.lines().size(), 1u) << log.lines().back();
        EXPECT_EQ(log.lines().front().rfind("warning ", 0), 0u) << log.lines().front();
    }
    {
        // A Wayland session moves between Wayland and XWayland windows all the time.
        test::LogCapture log;
        SessionEnv env({{"DISPLAY", server_->display()}, {"XDG_SESSION_TYPE", "wayland"}});
        auto reader = make_x11_foreground_reader(env.lookup());
        for (Active active : {Active::Absent, Active::TestWindow, Active::Zero}) {
            set_active_window(server_->display(), active, window);
            for (int poll = 0; poll < 3; ++poll) reader->sample();
        }
        EXPECT_EQ(reader->status(), ForegroundStatus::WaylandWindow);
        EXPECT_EQ(lines_with(log, kWaylandText), 1u);
        EXPECT_EQ(log.lines().size(), 1u) << log.lines().back();
    }
}

TEST_F(X11ForegroundTest, ALostDisplayIsToldOnceAndSoIsItsReturn) {
    test::LogCapture log;
    SessionEnv env({{"DISPLAY", server_->display()}});
    auto reader = make_x11_foreground_reader(env.lookup());
    reader->sample();
    ASSERT_EQ(reader->status(), ForegroundStatus::Measuring);
    EXPECT_TRUE(log.lines().empty());

    // Its display number may go to another test's server at once: the reader
    // reconnects to a name nothing listens on instead.
    server_->stop();
    env.set("DISPLAY", ":64999");
    for (int poll = 0; poll < 4; ++poll) EXPECT_FALSE(reader->sample());
    EXPECT_EQ(reader->status(), ForegroundStatus::NoDisplay);
    EXPECT_EQ(lines_with(log, kNoDisplayText + " (the X display :64999 cannot be read)"), 1u);

    test::XvfbServer again;
    ASSERT_TRUE(again.listening());
    env.set("DISPLAY", again.display());
    for (int poll = 0; poll < 3; ++poll) reader->sample();
    EXPECT_EQ(reader->status(), ForegroundStatus::Measuring);
    EXPECT_EQ(lines_with(log, "the X display " + again.display() + " can be read again"), 1u);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(X11ForegroundTest, StatusAnswersWhileASampleWaitsOnAStalledServer) {
    SessionEnv env({{"DISPLAY", server_->display()}, {"XDG_SESSION_TYPE", "wayland"}});
    auto reader = make_x11_foreground_reader(env.lookup());
    reader->sample();
    ASSERT_EQ(reader->status(), ForegroundStatus::WaylandWindow);

    // A stopped server answers nothing: the sample hangs in its round trip.
    ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
    auto sampling = std::async(std::launch::async, [&] { return reader->sample(); });
    EXPECT_EQ(sampling.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    auto asked = std::async(std::launch::async, [&] { return reader->status(); });
    bool answered = asked.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    ::kill(server_->pid(), SIGCONT);
    ASSERT_TRUE(answered) << "status() waited for the sample";
    EXPECT_EQ(asked.get(), ForegroundStatus::WaylandWindow);
    ASSERT_EQ(sampling.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace quorvel::platform
