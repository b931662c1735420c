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
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace quorvel::platform {
namespace {

// What start answers, and with Waiting what the user is told.
struct Starts {
    // Converting implicitly from a bare SourceProblem lets a Script be written as
    // `{SourceProblem::None, ...}`; waits_for is read only when the problem is Waiting.
    Starts(SourceProblem problem, std::string waits_for = {})
        : problem(problem), waits_for(std::move(waits_for)) {}
    SourceProblem problem;
    std::string waits_for;
};

// How one scripted source behaves, in aggregate order: what start answers, the sample current()
// returns, whether the front window is unreadable, and what close_windows_of answers.
struct Script {
    // A Script left at its defaults is not offered and has nothing in front.
    Starts start = SourceProblem::NotOffered;
    std::optional<ForegroundSample> front;
    // When true, the reader is expected to take the sample from X11 while the status still names
    // this source, as the XWayland test checks.
    bool unreadable = false;
    // nullopt means the source could not ask; 0 means it asked and closed nothing, and then the
    // reader is expected to ask X11.
    std::optional<uint32_t> closes;
};

// What the GNOME source tells while it waits; the session passes it on as it is.
const std::string kNeedsExtension =
    "Install and enable the Quorvel GNOME Shell extension, then log out and in once. Until then "
    "only X11 programs are counted.";
// Both waiting messages are compared verbatim, so the reader must pass a source's text on
// unchanged.
const std::string kAtLogIn =
    "The Quorvel GNOME Shell extension is enabled; GNOME Shell loads it when you next log in. Log "
    "out and in once. Until then only X11 programs are counted.";
// The reader's own text for a Wayland session where no compositor source serves; the expected
// statuses compare it character for character.
const std::string kNoWayland =
    "This Wayland desktop offers no way to see the window in front: only X11 programs are "
    "counted.";
// Expected with an empty source name when the session names no display at all.
const std::string kNoDisplay(kNoDisplayMessage);

// The status of a reader whose chosen source serves: its name and no message, e.g.
// measuring("x11") is {"x11", nullopt}.
ForegroundStatus measuring(std::string source) {
    return {std::move(source), std::nullopt};
}

// Plays back a Script and records start, stop and close in the Session's shared log, so tests can
// check the order of calls across sources.
class ScriptedSource final : public ForegroundSource {
  public:
    // The Script is held by value, so later edits to Session::scripts_ reach only sources made
    // afterwards. log_ must outlive the source: Session declares log before reader, so the reader
    // and its sources go first.
    ScriptedSource(std::string name, Script script, std::vector<std::string>* log)
        : script(std::move(script)), name_(std::move(name)), log_(log) {}
    std::string_view name() const override { return name_; }
    // Keeps the callback for tests to fire. state_ changes only on Waiting, so a NotOffered start
    // still reports None from state().
    SourceProblem start(std::function<void()> changed) override {
        log_->push_back("start " + name_);
        this->changed = std::move(changed);
        if (script.start.problem == SourceProblem::Waiting) {
            state_ = {script.start.problem, script.start.waits_for};
        }
        return script.start.problem;
    }
    // Only logs; whether and when stop is called is what the tests check through the log.
    void stop() override { log_->push_back("stop " + name_); }
    SourceState state() const override { return state_; }
    // Reads script.front at each call, so a test can change what is in front while the source
    // runs.
    std::optional<ForegroundSample> current() override { return script.front; }
    bool front_is_unreadable() const override { return script.unreadable; }
    // Logs the pid, so a test can see which source was asked to close and for whom.
    std::optional<uint32_t> close_windows_of(uint32_t pid) override {
        log_->push_back("close " + name_ + " " + std::to_string(pid));
        return script.closes;
    }

    // A test changes these while the source runs, and calls `changed` as the
    // source's thread would.
    SourceState state_{SourceProblem::None, {}};
    Script script;
    std::function<void()> changed;

  private:
    std::string name_;
    std::vector<std::string>* log_;
};

// A sample with a fixed pid of 42 and only the path set, so a copy can differ from another by its
// title alone.
ForegroundSample front(const std::string& path) {
    ForegroundSample s;
    s.exe_path = path;
    s.pid = 42;
    return s;
}

// A session of scripted sources: `scripts` says how each named source starts
// (a name left out is not offered), `env` the session's variables.
struct Session {
    // The five sources are registered in a fixed order, which the cases treat as the reader's
    // order of preference: sway before kwin, and so on. The default reprobe of one hour keeps a
    // test from probing again unless it passes a shorter one.
    Session(std::map<std::string, Script> scripts, std::map<std::string, std::string> env,
            std::chrono::milliseconds reprobe = std::chrono::hours(1))
        : scripts_(std::move(scripts)), env_(std::move(env)) {
        SessionForegroundOptions options;
        for (std::string_view name : {"sway", "kwin", "gnome_shell", "wlr_toplevel", "x11"}) {
            options.sources.push_back(
                {name, [this, name](const EnvLookup&) -> std::unique_ptr<ForegroundSource> {
                     auto it = scripts_.find(std::string(name));
                     if (it == scripts_.end()) return nullptr;
                     // Copies the script at the moment of making, which is why the test at 613
                     // edits scripts_ before the next probe.
                     auto source = std::make_unique<ScriptedSource>(it->first, it->second, &log);
                     // Overwritten each time a name is made again, so made always points at the
                     // latest object for that name.
                     made[it->first] = source.get();
                     return source;
                 }});
        }
        // With 0 the reader may probe again at any sample; the tests that pass it rely on that.
        options.reprobe_after = reprobe;
        // Variables come from the map, not the process environment, so each case is independent of
        // the machine it runs on.
        options.env = [this](const char* name) -> std::optional<std::string> {
            auto it = env_.find(name);
            if (it == env_.end()) return std::nullopt;
            return it->second;
        };
        reader = std::make_unique<SessionForeground>(std::move(options));
    }

    std::map<std::string, Script> scripts_;
    std::map<std::string, std::string> env_;
    // One ordered record of start, stop and close across all sources.
    std::vector<std::string> log;
    std::map<std::string, ScriptedSource*> made;
    std::unique_ptr<SessionForeground> reader;
};

// X11 only: the X11 session case expects only x11 to be read even though sway is scripted to
// serve.
const std::map<std::string, std::string> kX11Session{{"DISPLAY", ":0"}};
const std::map<std::string, std::string> kWaylandSession{
    {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "wayland"}};
// Wayland with no DISPLAY, so there is no XWayland for X11 to read.
const std::map<std::string, std::string> kWaylandWithoutX{{"WAYLAND_DISPLAY", "wayland-1"}};

TEST(SessionForegroundTest, PicksTheFirstSourceTheSessionOffersAndSaysWhatIsMissing) {
    Script serves{SourceProblem::None, front("/usr/bin/foot"), false, 1};
    Script x11{SourceProblem::None, front("/usr/bin/xterm"), false, 1};
    Script offers_not{SourceProblem::NotOffered, std::nullopt, false, std::nullopt};
    struct Case {
        const char* what;
        std::map<std::string, Script> scripts;
        std::map<std::string, std::string> env;
        ForegroundStatus status;
        std::optional<std::string> front_path;
    };
    // Each case builds a fresh Session, takes one sample and checks the status and the path in
    // front.
    const Case cases[] = {
        {"an X11 session reads X11 alone, even where a compositor's socket is named",
         {{"sway", serves}, {"x11", x11}},
         kX11Session,
         measuring("x11"),
         "/usr/bin/xterm"},
        {"no display at all", {{"x11", offers_not}}, {}, {"", kNoDisplay}, std::nullopt},
        {"sway first",
         {{"sway", serves}, {"kwin", serves}, {"x11", x11}},
         kWaylandSession,
         measuring("sway"),
         "/usr/bin/foot"},
        {"a source that is not offered is passed over",
         {{"sway", offers_not}, {"kwin", serves}, {"x11", x11}},
         kWaylandSession,
         measuring("kwin"),
         "/usr/bin/foot"},
        {"GNOME without the extension: X11 counts what it can, the status says why",
         {{"gnome_shell",
           {{SourceProblem::Waiting, kNeedsExtension}, std::nullopt, false, std::nullopt}},
          {"x11", x11}},
         kWaylandSession,
         {"x11", kNeedsExtension},
         "/usr/bin/xterm"},
        {"GNOME with the extension enabled for the next log-in",
         {{"gnome_shell", {{SourceProblem::Waiting, kAtLogIn}, std::nullopt, false, std::nullopt}},
          {"x11", x11}},
         kWaylandSession,
         {"x11", kAtLogIn},
         "/usr/bin/xterm"},
        {"a Wayland desktop that offers nothing",
         {{"x11", x11}},
         kWaylandSession,
         {"x11", kNoWayland},
         "/usr/bin/xterm"},
        {"and without XWayland either",
         {{"x11", offers_not}},
         kWaylandWithoutX,
         {"", kNoWayland},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session session(c.scripts, c.env);
        // The sample comes first so that the status reflects a probe that has run.
        auto sample = session.reader->sample();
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
    // The second sample adds no lines: the sources are probed once.
    EXPECT_EQ(session.log,
              (std::vector<std::string>{"start sway", "stop sway", "start kwin", "start x11"}))
        << "probed once, not on every sample";
    // Destroying the reader stops what remains, kwin before x11; the log lives on in the Session.
    session.reader.reset();
    EXPECT_EQ(session.log.back(), "stop x11");
    EXPECT_EQ(session.log[session.log.size() - 2], "stop kwin");
}

// The compositor source serves but cannot tell which window is in front, so the sample comes from
// X11 while the status keeps naming wlr_toplevel.
TEST(SessionForegroundTest, XWaylandWindowsASourceCannotTellApartAreReadThroughX11) {
    Session session({{"wlr_toplevel", {SourceProblem::None, front("/usr/bin/foot"), true, 0}},
                     {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
                    kWaylandSession);
    auto sample = session.reader->sample();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, "/usr/bin/xterm");
    EXPECT_EQ(session.reader->status(), measuring("wlr_toplevel"));
}

TEST(SessionForegroundTest, ClosingAsksTheCompositorFirstAndX11OnlyWhenItAskedNone) {
    {
        // A compositor that closed 2 windows gives the answer 2, and X11 is not asked.
        Session session({{"sway", {SourceProblem::None, std::nullopt, false, 2}},
                         {"x11", {SourceProblem::None, std::nullopt, false, 1}}},
                        kWaylandSession);
        session.reader->sample();
        EXPECT_EQ(session.reader->close_windows_of(7), 2u);
        EXPECT_EQ(session.log.back(), "close sway 7");
    }
    {
        // The compositor answers 0, so X11 is asked and its count of 1 is returned.
        Session session({{"sway", {SourceProblem::None, std::nullopt, false, 0}},
                         {"x11", {SourceProblem::None, std::nullopt, false, 1}}},
                        kWaylandSession);
        session.reader->sample();
        EXPECT_EQ(session.reader->close_windows_of(7), 1u);
        EXPECT_EQ(session.log.back(), "close x11 7");
    }
    {
        // No scripts and no display: no source exists to ask.
        Session session({}, {});
        session.reader->sample();
        EXPECT_EQ(session.reader->close_windows_of(7), std::nullopt)
            << "no source: the caller goes on to signals";
    }
}

TEST(SessionForegroundTest, ALostSourceIsProbedAgainAndAnotherMayServe) {
    // A reprobe of 0 lets the sample after a loss start the source again at once.
    Session session({{"sway", {SourceProblem::None, front("/usr/bin/foot"), false, 1}},
                     {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
                    kWaylandSession, std::chrono::milliseconds(0));
    ASSERT_TRUE(session.reader->sample());
    EXPECT_EQ(session.reader->status(), measuring("sway"));
    // Marks the running object lost without calling changed; the reader is expected to notice at
    // its next sample.
    session.made["sway"]->state_ = {SourceProblem::Lost, {}};
    // sway comes back (a new object answers None again).
    auto sample = session.reader->sample();
    // Two starts and one stop: the lost object was stopped and a new one was made from the
    // unchanged script.
    EXPECT_EQ(std::count(session.log.begin(), session.log.end(), "start sway"), 2);
    EXPECT_EQ(std::count(session.log.begin(), session.log.end(), "stop sway"), 1);
    EXPECT_EQ(session.reader->status(), measuring("sway"));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, "/usr/bin/foot");

    // sway gone for good: X11 stands in, and the status says so.
    session.scripts_["sway"].start = SourceProblem::NotOffered;
    // made["sway"] now names the second object, made during the sample at 605.
    session.made["sway"]->state_ = {SourceProblem::Lost, {}};
    sample = session.reader->sample();
    EXPECT_EQ(session.reader->status(), (ForegroundStatus{"x11", kNoWayland}));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, "/usr/bin/xterm");
}

// GNOME Shell runs without our extension, or the user turned it off: the
// source stays and follows the shell, X11 counts what it can meanwhile, and
// the first sample after the extension answers reads through it again.
TEST(SessionForegroundTest, ASourceWaitingForItsExtensionStaysWhileX11StandsInUntilItAnswers) {
    // The same flow runs for both waiting messages, each with its own log capture.
    for (const std::string& waits_for : {kNeedsExtension, kAtLogIn}) {
        SCOPED_TRACE(waits_for);
        test::LogCapture log;
        // Probed again at every sample where the session is not complete.
        Session session(
            {{"gnome_shell", {SourceProblem::None, front("/usr/bin/gtk3-demo"), false, 2}},
             {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
            kWaylandSession, std::chrono::milliseconds(0));
        // With the shell's source serving, the first sample reads through it.
        auto sample = session.reader->sample();
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->exe_path, "/usr/bin/gtk3-demo");

        // The source keeps running but now reports Waiting; X11 is to stand in without the source
        // being stopped.
        session.made["gnome_shell"]->state_ = {SourceProblem::Waiting, waits_for};
        for (int poll = 0; poll < 3; ++poll) {
            sample = session.reader->sample();
            EXPECT_EQ(session.reader->status(), (ForegroundStatus{"x11", waits_for}))
                << "poll " << poll;
            ASSERT_TRUE(sample);
            EXPECT_EQ(sample->exe_path, "/usr/bin/xterm");
        }

        // The extension answers again: the next sample is expected to switch back to the shell's
        // source.
        session.made["gnome_shell"]->state_ = {SourceProblem::None, {}};
        sample = session.reader->sample();
        EXPECT_EQ(session.reader->status(), measuring("gnome_shell"));
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->exe_path, "/usr/bin/gtk3-demo");
        // Starts happen only at the first probe; the waiting source was never stopped or
        // restarted.
        EXPECT_EQ(session.log, (std::vector<std::string>{"start gnome_shell", "start x11"}))
            << "the waiting source was kept, neither stopped nor started again";

        auto lines = log.lines();
        auto lines_holding = [&](std::string_view text) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        // The message is logged once although the source waited through three polls.
        EXPECT_EQ(lines_holding(waits_for), 1) << "told once";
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
    // Nothing is in front, as while the screen is locked; X11 still has xterm to offer.
    session.made["gnome_shell"]->script.front.reset();
    // The sample stays empty instead of falling back to X11's window.
    EXPECT_FALSE(session.reader->sample());
    EXPECT_EQ(session.reader->status(), measuring("gnome_shell"));
}

// A source tells of each new reading from its own thread; the reader passes
// on a change of the program in front at once (the monitor credits a switch
// then, not at its next poll), and a new title alone not at all.
TEST(SessionForegroundTest, AChangeOfProgramInFrontIsPassedOnAndATitleAloneIsNot) {
    // The default one-hour reprobe keeps the sources made at the first sample in place throughout.
    Session session({{"sway", {SourceProblem::None, front("/usr/bin/foot"), false, 1}},
                     {"x11", {SourceProblem::None, front("/usr/bin/xterm"), false, 1}}},
                    kWaylandSession);
    int told = 0;
    session.reader->on_change([&] { ++told; });
    // The first sample starts the sources and hands each its changed callback.
    ASSERT_TRUE(session.reader->sample());
    ScriptedSource& sway = *session.made["sway"];
    ASSERT_TRUE(sway.changed) << "a source is started with a way to tell";

    // Sets the reading, then fires the callback from another thread and joins it, so told has
    // settled before it is checked.
    auto push = [](ScriptedSource& source, std::optional<ForegroundSample> front) {
        source.script.front = std::move(front);
        // From a thread of its own, as the real sources do.
        std::thread([&source] { source.changed(); }).join();
    };
    auto retitled = front("/usr/bin/foot");
    retitled.title = "~/src";
    // told is a running total. The first push counts although its path matches the sample taken at
    // 688; a change of title alone does not count; nothing in front does.
    const struct {
        const char* what;
        ScriptedSource* source;
        std::optional<ForegroundSample> front;
        int told;
    } steps[] = {
        {"the first reading told", &sway, front("/usr/bin/foot"), 1},
        {"a new title alone", &sway, retitled, 1},
        {"another program", &sway, front("/usr/bin/firefox"), 2},
        {"the same program again", &sway, front("/usr/bin/firefox"), 2},
        {"nothing in front", &sway, std::nullopt, 3},
        {"X11 beside it tells its own changes", session.made["x11"], front("/usr/bin/xeyes"), 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        push(*step.source, step.front);
        EXPECT_EQ(told, step.told);
    }
    // Clearing the listener means a later change from sway must not reach it.
    session.reader->on_change({});
    push(sway, front("/usr/bin/gimp"));
    EXPECT_EQ(told, 4) << "no one listens any more";
}

}  // namespace
}  // namespace quorvel::platform
