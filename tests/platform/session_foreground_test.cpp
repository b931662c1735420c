// Which source the session's reader picks, what its status tells, how it
// falls back and probes again, and how it follows a source that waits for its
// extension. The sources here are scripted: the real ones are run under real
// compositors by the shell runs.
#include "platform/linux/session_foreground.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace quorvel::platform {
namespace {

struct Script {
    SourceProblem start = SourceProblem::NotOffered;
    std::optional<ForegroundSample> front;
    bool unreadable = false;
    std::optional<uint32_t> closes;
};

class ScriptedSource final : public ForegroundSource {
  public:
    ScriptedSource(std::string name, Script script, std::vector<std::string>* log)
        : script(std::move(script)), name_(std::move(name)), log_(log) {}
    std::string_view name() const override { return name_; }
    SourceProblem start(std::function<void()>) override {
        log_->push_back("start " + name_);
        return script.start;
    }
    void stop() override { log_->push_back("stop " + name_); }
    SourceProblem problem() const override { return problem_; }
    std::optional<ForegroundSample> current() override { return script.front; }
    bool front_is_unreadable() const override { return script.unreadable; }
    std::optional<uint32_t> close_windows_of(uint32_t pid) override {
        log_->push_back("close " + name_ + " " + std::to_string(pid));
        return script.closes;
    }

    // A test changes these while the source runs.
    SourceProblem problem_ = SourceProblem::None;
    Script script;

  private:
    std::string name_;
    std::vector<std::string>* log_;
};

ForegroundSample front(const std::string& path) {
    ForegroundSample s;
    s.exe_path = path;
    s.pid = 42;
    return s;
}

// A session of scripted sources: `scripts` says how each named source starts
// (a name left out is not offered), `env` the session's variables.
struct Session {
    Session(std::map<std::string, Script> scripts, std::map<std::string, std::string> env,
            std::chrono::milliseconds reprobe = std::chrono::hours(1))
        : scripts_(std::move(scripts)), env_(std::move(env)) {
        SessionForegroundOptions options;
        options.order = {"sway", "kwin", "gnome_shell", "wlr_toplevel", "x11"};
        options.reprobe_after = reprobe;
        options.make = [this](std::string_view name) -> std::unique_ptr<ForegroundSource> {
            auto it = scripts_.find(std::string(name));
            if (it == scripts_.end()) return nullptr;
            auto source = std::make_unique<ScriptedSource>(it->first, it->second, &log);
            made[it->first] = source.get();
            return source;
        };
        options.env = [this](const char* name) -> std::optional<std::string> {
            auto it = env_.find(name);
            if (it == env_.end()) return std::nullopt;
            return it->second;
        };
        reader = std::make_unique<SessionForeground>(std::move(options));
    }

    std::map<std::string, Script> scripts_;
    std::map<std::string, std::string> env_;
    std::vector<std::string> log;
    std::map<std::string, ScriptedSource*> made;
    std::unique_ptr<SessionForeground> reader;
};

const std::map<std::string, std::string> kX11Session{{"DISPLAY", ":0"}};
const std::map<std::string, std::string> kWaylandSession{
    {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "wayland"}};
const std::map<std::string, std::string> kWaylandWithoutX{{"WAYLAND_DISPLAY", "wayland-1"}};

TEST(SessionForegroundTest, PicksTheFirstSourceTheSessionOffersAndSaysWhatIsMissing) {
    Script serves{SourceProblem::None, front("/usr/bin/foot"), false, 1};
    Script x11{SourceProblem::None, front("/usr/bin/xterm"), false, 1};
    Script offers_not{SourceProblem::NotOffered, std::nullopt, false, std::nullopt};
    struct Case {
        const char* what;
        std::map<std::string, Script> scripts;
        std::map<std::string, std::string> env;
        const char* source;
        ForegroundStatus status;
        std::optional<std::string> front_path;
    };
    const Case cases[] = {
        {"an X11 session reads X11 alone, even where a compositor's socket is named",
         {{"sway", serves}, {"x11", x11}},
         kX11Session,
         "x11",
         ForegroundStatus::Measuring,
         "/usr/bin/xterm"},
        {"no display at all",
         {{"x11", offers_not}},
         {},
         "",
         ForegroundStatus::NoDisplay,
         std::nullopt},
        {"sway first",
         {{"sway", serves}, {"kwin", serves}, {"x11", x11}},
         kWaylandSession,
         "sway",
         ForegroundStatus::Measuring,
         "/usr/bin/foot"},
        {"a source that is not offered is passed over",
         {{"sway", offers_not}, {"kwin", serves}, {"x11", x11}},
         kWaylandSession,
         "kwin",
         ForegroundStatus::Measuring,
         "/usr/bin/foot"},
        {"GNOME without the extension: X11 counts what it can, the status says why",
         {{"gnome_shell", {SourceProblem::NeedsExtension, std::nullopt, false, std::nullopt}},
          {"x11", x11}},
         kWaylandSession,
         "x11",
         ForegroundStatus::NeedsGnomeExtension,
         "/usr/bin/xterm"},
        {"GNOME with the extension enabled for the next log-in",
         {{"gnome_shell", {SourceProblem::ExtensionAtLogIn, std::nullopt, false, std::nullopt}},
          {"x11", x11}},
         kWaylandSession,
         "x11",
         ForegroundStatus::GnomeExtensionAtLogIn,
         "/usr/bin/xterm"},
        {"a Wayland desktop that offers nothing",
         {{"x11", x11}},
         kWaylandSession,
         "x11",
         ForegroundStatus::NoWaylandSource,
         "/usr/bin/xterm"},
        {"and without XWayland either",
         {{"x11", offers_not}},
         kWaylandWithoutX,
         "",
         ForegroundStatus::NoWaylandSource,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session session(c.scripts, c.env);
        auto sample = session.reader->sample();
        EXPECT_EQ(session.reader->source_name(), c.source);
        EXPECT_EQ(session.reader->status(), c.status);
        EXPECT_EQ(sample ? std::optional(sample->exe_path) : std::nullopt, c.front_path);
    }
}

TEST(SessionForegroundTest, SourcesThatDoNotServeAreStoppedAndTheOthersOnDestruction) {
    Session session({{"sway", {SourceProblem::NotOffered, std::nullopt, false, std::nullopt}},
                     {"kwin", {SourceProblem::None, front("/usr/bin/a"), false, 0}},
                     {"x11", {SourceProblem::None, std::nullopt, false, 0}}},
                    kWaylandSession);
    session.reader->sample();
    session.reader->sample();
    EXPECT_EQ(session.log,
              (std::vector<std::string>{"start sway", "stop sway", "start kwin", "start x11"}))
        << "probed once, not on every sample";
    session.reader.reset();
    EXPECT_EQ(session.log.back(), "stop x11");
    EXPECT_EQ(session.log[session.log.size() - 2], "stop kwin");
}

TEST(SessionForegroundTest, XWaylandWindowsASourceCannotTellApartAreReadThroughX11) {
    Session session({{"wlr_toplevel", {SourceProblem::None, front("/usr/bin/foot"), true, 0}},
                     {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
                    kWaylandSession);
    auto sample = session.reader->sample();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, "/usr/bin/xterm");
    EXPECT_EQ(session.reader->source_name(), "wlr_toplevel");
}

TEST(SessionForegroundTest, ClosingAsksTheCompositorFirstAndX11OnlyWhenItAskedNone) {
    {
        Session session({{"sway", {SourceProblem::None, std::nullopt, false, 2}},
                         {"x11", {SourceProblem::None, std::nullopt, false, 1}}},
                        kWaylandSession);
        session.reader->sample();
        EXPECT_EQ(session.reader->close_windows_of(7), 2u);
        EXPECT_EQ(session.log.back(), "close sway 7");
    }
    {
        Session session({{"sway", {SourceProblem::None, std::nullopt, false, 0}},
                         {"x11", {SourceProblem::None, std::nullopt, false, 1}}},
                        kWaylandSession);
        session.reader->sample();
        EXPECT_EQ(session.reader->close_windows_of(7), 1u);
        EXPECT_EQ(session.log.back(), "close x11 7");
    }
    {
        Session session({}, {});
        session.reader->sample();
        EXPECT_EQ(session.reader->close_windows_of(7), std::nullopt)
            << "no source: the caller goes on to signals";
    }
}

TEST(SessionForegroundTest, ALostSourceIsProbedAgainAndAnotherMayServe) {
    Session session({{"sway", {SourceProblem::None, front("/usr/bin/foot"), false, 1}},
                     {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
                    kWaylandSession, std::chrono::milliseconds(0));
    ASSERT_TRUE(session.reader->sample());
    EXPECT_EQ(session.reader->source_name(), "sway");
    session.made["sway"]->problem_ = SourceProblem::Lost;
    // sway comes back (a new object answers None again).
    auto sample = session.reader->sample();
    EXPECT_EQ(std::count(session.log.begin(), session.log.end(), "start sway"), 2);
    EXPECT_EQ(std::count(session.log.begin(), session.log.end(), "stop sway"), 1);
    EXPECT_EQ(session.reader->source_name(), "sway");
    EXPECT_EQ(session.reader->status(), ForegroundStatus::Measuring);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, "/usr/bin/foot");

    // sway gone for good: X11 stands in, and the status says so.
    session.scripts_["sway"].start = SourceProblem::NotOffered;
    session.made["sway"]->problem_ = SourceProblem::Lost;
    sample = session.reader->sample();
    EXPECT_EQ(session.reader->source_name(), "x11");
    EXPECT_EQ(session.reader->status(), ForegroundStatus::NoWaylandSource);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, "/usr/bin/xterm");
}

// GNOME Shell runs without our extension, or the user turned it off: the
// source stays and follows the shell, X11 counts what it can meanwhile, and
// the first sample after the extension answers reads through it again.
TEST(SessionForegroundTest, ASourceWaitingForItsExtensionStaysWhileX11StandsInUntilItAnswers) {
    struct Case {
        SourceProblem waits;
        ForegroundStatus status;
    };
    for (const Case& c :
         {Case{SourceProblem::NeedsExtension, ForegroundStatus::NeedsGnomeExtension},
          Case{SourceProblem::ExtensionAtLogIn, ForegroundStatus::GnomeExtensionAtLogIn}}) {
        SCOPED_TRACE(static_cast<int>(c.waits));
        test::LogCapture log;
        // Probed again at every sample where the session is not complete.
        Session session(
            {{"gnome_shell", {SourceProblem::None, front("/usr/bin/gtk3-demo"), false, 2}},
             {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
            kWaylandSession, std::chrono::milliseconds(0));
        auto sample = session.reader->sample();
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->exe_path, "/usr/bin/gtk3-demo");

        session.made["gnome_shell"]->problem_ = c.waits;
        for (int poll = 0; poll < 3; ++poll) {
            sample = session.reader->sample();
            EXPECT_EQ(session.reader->status(), c.status) << "poll " << poll;
            EXPECT_EQ(session.reader->source_name(), "x11") << "poll " << poll;
            ASSERT_TRUE(sample);
            EXPECT_EQ(sample->exe_path, "/usr/bin/xterm");
        }

        session.made["gnome_shell"]->problem_ = SourceProblem::None;
        sample = session.reader->sample();
        EXPECT_EQ(session.reader->status(), ForegroundStatus::Measuring);
        EXPECT_EQ(session.reader->source_name(), "gnome_shell");
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->exe_path, "/usr/bin/gtk3-demo");
        EXPECT_EQ(session.log, (std::vector<std::string>{"start gnome_shell", "start x11"}))
            << "the waiting source was kept, neither stopped nor started again";

        auto lines = log.lines();
        auto lines_holding = [&](std::string_view text) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        EXPECT_EQ(lines_holding(*foreground_status_message(c.status)), 1) << "told once";
        EXPECT_EQ(lines_holding("read through x11"), 1);
        EXPECT_EQ(lines_holding("read through gnome_shell"), 2) << "at first and when back";
    }
}

// The shell turns its extensions off while the screen is locked: the source
// still serves and nothing is in front, which X11 must not fill in with the
// XWayland window it last saw active.
TEST(SessionForegroundTest, NothingInFrontOfAServingSourceStaysNothing) {
    Session session({{"gnome_shell", {SourceProblem::None, front("/usr/bin/gtk3-demo"), false, 0}},
                     {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
                    kWaylandSession, std::chrono::milliseconds(0));
    ASSERT_TRUE(session.reader->sample());
    session.made["gnome_shell"]->script.front.reset();
    EXPECT_FALSE(session.reader->sample());
    EXPECT_EQ(session.reader->status(), ForegroundStatus::Measuring);
    EXPECT_EQ(session.reader->source_name(), "gnome_shell");
}

}  // namespace
}  // namespace quorvel::platform
