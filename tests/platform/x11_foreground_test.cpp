// The X11 foreground source on a private Xvfb, with real windows of real
// programs and of the test's own client: what it reads, how it follows the
// server's changes, and the session's reader on top of it.
#include "platform/linux/x11.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include "domain/foreground/program_key.h"
#include "platform/linux/session_foreground.h"
#include "support/built.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A session's environment, changeable while a source or reader lives, without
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

// The test's own X client: makes windows and changes properties the way
// programs and window managers do. Each change ends with a round trip, so it
// is made before the call returns.
class XClient {
  public:
    explicit XClient(const std::string& display) {
        int screen = 0;
        c_ = xcb_connect(display.c_str(), &screen);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XClient() { xcb_disconnect(c_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    // An unmapped window with its UTF-8 title set (none: no _NET_WM_NAME).
    xcb_window_t window(std::optional<std::string> title) {
        xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (title) set_title(w, *title);
        sync();
        return w;
    }

    void set_title(xcb_window_t w, const std::string& title) {
        set(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.data(), title.size());
    }
    // The old title property: Latin-1 bytes.
    void set_legacy_title(xcb_window_t w, const std::string& bytes) {
        set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, bytes.data(), bytes.size());
    }
    void set_wm_pid(xcb_window_t w, uint32_t pid) {
        set(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
    }

    // The root's _NET_ACTIVE_WINDOW as a window manager sets it (none: deleted).
    void set_active(std::optional<xcb_window_t> w) {
        if (!w) {
            xcb_delete_property(c_, root_, atom("_NET_ACTIVE_WINDOW"));
            sync();
            return;
        }
        set(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, &*w, 1);
    }

    // The root's _NET_ACTIVE_WINDOW as it stands.
    xcb_window_t active() {
        auto cookie =
            xcb_get_property(c_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        xcb_window_t w = XCB_WINDOW_NONE;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            std::memcpy(&w, xcb_get_property_value(reply), 4);
        }
        std::free(reply);
        return w;
    }

    void destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        sync();
    }

    // Names `w` active and destroys it in the same batch, so the source's read
    // finds it gone.
    void activate_and_destroy(xcb_window_t w) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &w);
        xcb_destroy_window(c_, w);
        sync();
    }

  private:
    void set(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format, const void* data,
             size_t units) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, format,
                            static_cast<uint32_t>(units), data);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

class X11ForegroundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
        server_ = std::make_unique<test::XvfbServer>();
        ASSERT_TRUE(server_->listening());
        // For the window programs this test starts.
        display_ = std::make_unique<test::ScopedEnv>("DISPLAY", server_->display().c_str());
        env_ = std::make_unique<SessionEnv>(
            std::map<std::string, std::string>{{"DISPLAY", server_->display()}});
        client_ = std::make_unique<XClient>(server_->display());
        ASSERT_TRUE(client_->ok());
        // Reachable by every user, as a program installed for all would be.
        root_ = fs::canonical(dir_.path());
        fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read |
                                   fs::perms::others_exec | fs::perms::group_read |
                                   fs::perms::group_exec);
    }

    void TearDown() override {
        if (source_) source_->stop();
        for (pid_t pid : windows_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The source on this test's server, started; each reading it tells counts.
    void start_source() {
        source_ = make_x11_source(env_->lookup());
        ASSERT_EQ(source_->start([this] { ++readings_; }), SourceProblem::None);
    }

    // A copy of the test window program at `relative`, started (as nobody when
    // asked); it has made itself the active window once this returns.
    pid_t show_window(const std::string& relative, bool as_nobody = false) {
        fs::path exe = root_ / relative;
        fs::create_directories(exe.parent_path());
        fs::permissions(exe.parent_path(), fs::perms::owner_all | fs::perms::others_read |
                                               fs::perms::others_exec | fs::perms::group_read |
                                               fs::perms::group_exec);
        fs::copy_file(test::built("tests/x11_focus_window"), exe);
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
        auto front = source_->current();
        return front && front->pid == static_cast<uint32_t>(pid);
    }

    // Waits until the source has told a reading after `before` readings, and
    // answers the latest.
    std::optional<ForegroundSample> reading_after(int before) {
        EXPECT_TRUE(test::wait_for([&] { return readings_.load() > before; }))
            << "no reading after " << before;
        return source_->current();
    }

    test::TempDir dir_;
    fs::path root_;
    std::unique_ptr<test::XvfbServer> server_;
    std::unique_ptr<test::ScopedEnv> display_;
    std::unique_ptr<SessionEnv> env_;
    std::unique_ptr<XClient> client_;
    std::unique_ptr<ForegroundSource> source_;
    std::atomic<int> readings_{0};
    std::vector<pid_t> windows_;
};

// This test's own program, as /proc names it.
std::string own_program() {
    return fs::read_symlink("/proc/self/exe").string();
}

TEST_F(X11ForegroundTest, ReadsTheActiveWindowAtStartAndFollowsItsChanges) {
    xcb_window_t first = client_->window("First");
    client_->set_active(first);
    start_source();
    EXPECT_EQ(source_->name(), "x11");
    EXPECT_FALSE(source_->front_is_unreadable());
    EXPECT_EQ(source_->problem(), SourceProblem::None);
    // Read before start returned.
    auto front = source_->current();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(front->exe_path, own_program());
    EXPECT_EQ(front->title, "First");

    xcb_window_t second = client_->window(std::nullopt);
    // Only the old title property, in Latin-1: "Café Ø".
    client_->set_legacy_title(second, "Caf\xe9 \xd8");

    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<std::string> title;  // none: nothing in front
    };
    const Step steps[] = {
        {"the active window's title changes", [&] { client_->set_title(first, "First, renamed"); },
         "First, renamed"},
        {"another window comes to the front; its legacy title is Latin-1",
         [&] { client_->set_active(second); }, "Caf\u00e9 \u00d8"},
        {"its legacy title changes", [&] { client_->set_legacy_title(second, "Plain"); }, "Plain"},
        {"a UTF-8 title wins over the legacy one",
         [&] { client_->set_title(second, "\u65e5\u672c\u8a9e"); }, "\u65e5\u672c\u8a9e"},
        {"no window is active", [&] { client_->set_active(XCB_WINDOW_NONE); }, std::nullopt},
        {"the active window property is gone", [&] { client_->set_active(std::nullopt); },
         std::nullopt},
        {"the first window again", [&] { client_->set_active(first); }, "First, renamed"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        int before = readings_.load();
        step.change();
        auto now = reading_after(before);
        ASSERT_EQ(now.has_value(), step.title.has_value());
        if (now) {
            EXPECT_EQ(now->title, *step.title);
            EXPECT_EQ(now->pid, static_cast<uint32_t>(::getpid()));
        }
    }

    // A window no longer in front is no longer heard: its change, made before
    // the front's, brings no reading of its own.
    int before = readings_.load();
    client_->set_title(second, "Behind");
    client_->set_title(first, "Front");
    ASSERT_TRUE(test::wait_for([&] {
        auto now = source_->current();
        return now && now->title == "Front";
    }));
    EXPECT_EQ(readings_.load(), before + 1);
}

TEST_F(X11ForegroundTest, AWindowThatIsGoneIsNothingInFrontUntilTheNextChange) {
    xcb_window_t steady = client_->window("Steady");
    client_->set_active(steady);
    start_source();
    ASSERT_TRUE(source_->current());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int before = readings_.load();
        client_->activate_and_destroy(client_->window("Short-lived"));
        EXPECT_FALSE(reading_after(before));
        EXPECT_EQ(source_->problem(), SourceProblem::None);

        before = readings_.load();
        client_->set_active(steady);
        auto now = reading_after(before);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->title, "Steady");
    }

    // Destroyed while in front, with no window manager to name another.
    int before = readings_.load();
    client_->destroy(steady);
    EXPECT_FALSE(reading_after(before));
    EXPECT_EQ(source_->problem(), SourceProblem::None);
}

TEST_F(X11ForegroundTest, ProgramInAFolderThatIsNotUtf8IsSampledAsValidText) {
    std::string raw = (root_ / "bad-\xff\xfe-folder" / "Focus-App").string();
    start_source();
    pid_t pid = show_window("bad-\xff\xfe-folder/Focus-App");
    ASSERT_TRUE(test::wait_for([&] { return in_front(pid); }));
    EXPECT_EQ(source_->current()->exe_path, raw);

    // As the monitor samples it, through the session's reader.
    auto reader = make_x11_foreground_reader(env_->lookup());
    std::optional<ForegroundSample> sample;
    ASSERT_TRUE(test::wait_for(
        [&] { return (sample = domain::sample_foreground(reader.get())).has_value(); }));
    EXPECT_EQ(sample->exe_path, domain::program_key(raw));
    EXPECT_EQ(sample->exe_path, to_valid_utf8(sample->exe_path));
    EXPECT_NE(sample->exe_path.find("bad-\xEF\xBF\xBD\xEF\xBF\xBD-folder/focus-app"),
              std::string::npos)
        << sample->exe_path;
    EXPECT_EQ(sample->exe_stem, "focus-app");
    EXPECT_EQ(sample->title, "Focus title");
}

TEST_F(X11ForegroundTest, WindowOfAnotherUsersProcessIsNoForegroundProgram) {
    start_source();
    pid_t mine = show_window("mine/focus-app");
    ASSERT_TRUE(test::wait_for([&] { return in_front(mine); }));

    int before = readings_.load();
    pid_t theirs = show_window("theirs/focus-app", /*as_nobody=*/true);
    // Their window takes the front; from then on nothing counts as in front.
    ASSERT_TRUE(test::wait_for([&] { return readings_.load() > before && !in_front(mine); }));
    for (int i = 0; i < 20; ++i) {
        auto front = source_->current();
        EXPECT_FALSE(front) << "credited to pid " << front->pid << " (theirs: " << theirs << ")";
        if (front) break;
        ::usleep(5000);
    }
}

// Inside a sandbox with its own process ids, a window's _NET_WM_PID holds the
// sandbox's id (often 2). The server knows the real one from the socket.
TEST_F(X11ForegroundTest, AWindowIsItsClientsProcessWhateverItsPidPropertySays) {
    start_source();
    pid_t pid = show_window("sandboxed/focus-app");
    ASSERT_TRUE(test::wait_for([&] { return in_front(pid); }));
    xcb_window_t window = client_->active();
    ASSERT_NE(window, XCB_WINDOW_NONE);

    for (uint32_t claimed : {2u, 1u, static_cast<uint32_t>(::getpid())}) {
        SCOPED_TRACE(claimed);
        int before = readings_.load();
        client_->set_wm_pid(window, claimed);
        auto front = reading_after(before);
        ASSERT_TRUE(front);
        EXPECT_EQ(front->pid, static_cast<uint32_t>(pid));
    }

    // The source closes by the same id, asking the window to close.
    EXPECT_EQ(source_->close_windows_of(static_cast<uint32_t>(::getpid())), 0u);
    EXPECT_EQ(source_->close_windows_of(static_cast<uint32_t>(pid)), 1u);
    EXPECT_TRUE(test::wait_for([&] {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    }));
    windows_.erase(std::find(windows_.begin(), windows_.end(), pid));
}

TEST_F(X11ForegroundTest, IsNotOfferedWithoutAUsableDisplayAndStopsCleanly) {
    const std::map<std::string, std::string> cases[] = {
        {},
        {{"DISPLAY", ""}},
        {{"DISPLAY", ":64999"}},  // nothing listens there
        {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
    };
    for (const auto& vars : cases) {
        SessionEnv env(vars);
        SCOPED_TRACE(vars.empty() ? std::string("no DISPLAY")
                                  : vars.begin()->first + "=" + vars.begin()->second);
        auto source = make_x11_source(env.lookup());
        int told = 0;
        EXPECT_EQ(source->start([&] { ++told; }), SourceProblem::NotOffered);
        EXPECT_FALSE(source->current());
        source->stop();
        EXPECT_EQ(told, 0);
    }

    // Stop without start, twice, and after start.
    auto idle = make_x11_source(env_->lookup());
    idle->stop();
    idle->stop();
    start_source();
    source_->stop();
    source_->stop();
    EXPECT_FALSE(source_->current());
}

TEST_F(X11ForegroundTest, ReadingsAndStopAnswerWhileTheServerIsStalled) {
    xcb_window_t window = client_->window("Before the stall");
    client_->set_active(window);
    start_source();
    ASSERT_TRUE(source_->current());

    // A stopped server answers nothing; the source never asks it for a reading.
    ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
    auto asked = std::async(std::launch::async, [&] {
        auto front = source_->current();
        source_->stop();
        return front;
    });
    bool answered = asked.wait_for(2s) == std::future_status::ready;
    ::kill(server_->pid(), SIGCONT);
    ASSERT_TRUE(answered) << "current() or stop() waited on the server";
    auto front = asked.get();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->title, "Before the stall");
}

const std::string kNoDisplayText(kNoDisplayMessage);
const std::string kNoWaylandText =
    "This Wayland desktop offers no way to see the window in front: only X11 programs are "
    "counted.";

TEST_F(X11ForegroundTest, ALostServerIsLostAndTheSessionConnectsAgain) {
    xcb_window_t window = client_->window("Old server");
    client_->set_active(window);
    start_source();
    ASSERT_TRUE(source_->current());

    int before = readings_.load();
    client_.reset();
    server_->stop();
    EXPECT_TRUE(test::wait_for([&] { return readings_.load() > before; }));
    EXPECT_EQ(source_->problem(), SourceProblem::Lost);
    EXPECT_FALSE(source_->current());

    // The session's reader starts a new source once the display is back.
    // The old number may go to another test's server at once: nothing listens on this one.
    SessionEnv env(std::map<std::string, std::string>{{"DISPLAY", ":64999"}});
    SessionForegroundOptions options;
    options.sources = {{"x11", [&](const EnvLookup&) { return make_x11_source(env.lookup()); }}};
    options.reprobe_after = 20ms;
    options.env = env.lookup();
    SessionForeground reader(std::move(options));
    for (int poll = 0; poll < 3; ++poll) EXPECT_FALSE(reader.sample());
    EXPECT_EQ(reader.status(), (ForegroundStatus{"", kNoDisplayText}));

    test::XvfbServer again;
    ASSERT_TRUE(again.listening());
    XClient client(again.display());
    client.set_active(client.window("New server"));
    env.set("DISPLAY", again.display());
    std::optional<ForegroundSample> front;
    ASSERT_TRUE(test::wait_for([&] { return (front = reader.sample()).has_value(); }));
    EXPECT_EQ(front->title, "New server");
    EXPECT_EQ(reader.status(), (ForegroundStatus{"x11", std::nullopt}));
}

// ---- the session's reader over this source: whether it can measure at all ----

TEST_F(X11ForegroundTest, SessionStatusTellsADesktopItCannotReadFromNothingInFront) {
    xcb_window_t window = client_->window("Status");
    const std::string d = server_->display();
    enum class Active { Absent, Window };
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        Active active;
        ForegroundStatus status;
        bool sampled;
    };
    const Case cases[] = {
        {"DISPLAY unset", {}, Active::Window, {"", kNoDisplayText}, false},
        {"no server on DISPLAY",
         {{"DISPLAY", ":64999"}},
         Active::Window,
         {"", kNoDisplayText},
         false},
        {"Wayland session without DISPLAY: no source at all",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Active::Window,
         {"", kNoWaylandText},
         false},
        {"Wayland session with only X11: XWayland windows still count",
         {{"DISPLAY", d}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Active::Window,
         {"x11", kNoWaylandText},
         true},
        {"empty WAYLAND_DISPLAY is no Wayland session",
         {{"DISPLAY", d}, {"WAYLAND_DISPLAY", ""}},
         Active::Window,
         {"x11", std::nullopt},
         true},
        {"X11 session with nothing in front",
         {{"DISPLAY", d}, {"XDG_SESSION_TYPE", "x11"}},
         Active::Absent,
         {"x11", std::nullopt},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_->set_active(c.active == Active::Window ? std::optional(window) : std::nullopt);
        SessionEnv env(c.env);
        auto reader = make_x11_foreground_reader(env.lookup());
        EXPECT_EQ(reader->status(), ForegroundStatus{}) << "before the first sample";
        for (int poll = 0; poll < 3; ++poll) {
            auto sample = reader->sample();
            EXPECT_EQ(reader->status(), c.status) << "poll " << poll;
            EXPECT_EQ(sample.has_value(), c.sampled) << "poll " << poll;
            if (sample) {
                EXPECT_EQ(sample->title, "Status");
            }
        }
    }
}

size_t lines_with(const test::LogCapture& log, const std::string& text) {
    auto lines = log.lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

TEST_F(X11ForegroundTest, EachPauseIsLoggedOnceAcrossPolls) {
    xcb_window_t window = client_->window("Log");
    auto reader_over = [](SessionEnv& env) {
        SessionForegroundOptions options;
        options.sources = {
            {"x11", [&env](const EnvLookup&) { return make_x11_source(env.lookup()); }}};
        options.reprobe_after = 0ms;  // every poll probes again
        options.env = env.lookup();
        return std::make_unique<SessionForeground>(std::move(options));
    };
    {
        test::LogCapture log;
        SessionEnv env({});
        auto reader = reader_over(env);
        for (int poll = 0; poll < 5; ++poll) reader->sample();
        EXPECT_EQ(lines_with(log, kNoDisplayText), 1u);
    }
    {
        // A Wayland session moves between Wayland and XWayland windows all the time.
        test::LogCapture log;
        SessionEnv env({{"DISPLAY", server_->display()}, {"XDG_SESSION_TYPE", "wayland"}});
        auto reader = reader_over(env);
        for (auto active : {std::optional<xcb_window_t>(), std::optional(window),
                            std::optional<xcb_window_t>(XCB_WINDOW_NONE)}) {
            client_->set_active(active);
            for (int poll = 0; poll < 3; ++poll) reader->sample();
        }
        EXPECT_EQ(reader->status(), (ForegroundStatus{"x11", kNoWaylandText}));
        EXPECT_EQ(lines_with(log, kNoWaylandText), 1u);
    }
}

}  // namespace
}  // namespace quorvel::platform
