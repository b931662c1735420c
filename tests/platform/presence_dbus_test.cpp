// The presence sources that follow peers on D-Bus, against real private buses
// (dbus-daemon) and stand-in services written with GIO (standins/): logind on
// a bus that stands for the system bus; the screen savers, GNOME's session
// manager and Mutter's idle monitor on a session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/presence_sources.h"
#include "platform/standins/presence_bus.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;
using test::connections_on;
using test::env_of;
using test::Follower;
using test::kLost;
using test::kPresent;
using test::PresenceBusTest;
using test::Standin;
using test::told;
using test::Told;

// ---- logind ----------------------------------------------------------------

using LogindTest = PresenceBusTest;

// The session followed is XDG_SESSION_ID's when logind knows it, otherwise the one logind gives
// for the process, otherwise the source is not offered. In the first three cases c9 is the one
// given for the process.
TEST_F(LogindTest, FollowsTheSessionTheEnvironmentOrTheProcessIsIn) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg_session_id;
        std::vector<std::string> standin;  // none: no logind on the bus
        const char* followed;              // null: not offered
    };
    const std::vector<Case> cases = {
        {"XDG_SESSION_ID names it",
         "c7",
         {"--session", "c7", "--session", "c9", "--by-pid", "c9"},
         "c7"},
        {"logind files the process under it",
         std::nullopt,
         {"--session", "c7", "--session", "c9", "--by-pid", "c9"},
         "c9"},
        {"XDG_SESSION_ID names a session logind does not know",
         "c5",
         {"--session", "c7", "--session", "c9", "--by-pid", "c9"},
         "c9"},
        {"the process is in no session", std::nullopt, {"--session", "c9"}, nullptr},
        {"neither the environment's session nor the process's", "c5", {"--session", "c9"}, nullptr},
        {"no logind on the bus", "c7", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Standin> logind;
        if (!c.standin.empty()) {
            std::vector<std::string> args{address()};
            args.insert(args.end(), c.standin.begin(), c.standin.end());
            logind.emplace("logind.py", args);
            ASSERT_TRUE(logind->ready());
        }
        // Connections on the bus before starting: a source that is not offered, or is stopped,
        // must bring the count back to this.
        int before = connections_on(address());
        Follower follower(make_presence_source("logind", system_env(c.xdg_session_id)));
        SourceProblem started = follower.start();
        if (c.followed == nullptr) {
            EXPECT_EQ(started, SourceProblem::NotOffered);
            EXPECT_TRUE(connections_back_to(before)) << "a connection was left open";
            continue;
        }
        ASSERT_EQ(started, SourceProblem::None);
        EXPECT_TRUE(follower.says(kPresent));
        // Locking the followed session by name is what the follower must be told of.
        ASSERT_TRUE(logind->command(std::string("locked ") + c.followed + " true"));
        EXPECT_TRUE(follower.tells(told(Absence::Locked)));
        follower.source().stop();
        EXPECT_TRUE(connections_back_to(before)) << "a connection was left open after stop";
    }
}

// The system bus address names a file that does not exist; start returns NotOffered, and problem()
// reports the same afterwards.
TEST_F(LogindTest, WithoutASystemBusItIsNotOffered) {
    std::string missing = "unix:path=" + dir_.file("no-such-bus");
    auto source = make_presence_source("logind", env_of({{"DBUS_SYSTEM_BUS_ADDRESS", missing}}));
    EXPECT_EQ(source->start(3min, [] {}), SourceProblem::NotOffered);
    EXPECT_EQ(source->problem(), SourceProblem::NotOffered);
    source->stop();
}

// State set before start is read at start: a lock plus an inhibitor that includes idle gives
// Locked with the idle inhibitor held.
TEST_F(LogindTest, FollowsActiveLockSleepAndIdleInhibitorsInTheirOrder) {
    Standin logind("logind.py",
                   {address(), "--session", "c7", "--session", "c9", "--by-pid", "c7"});
    ASSERT_TRUE(logind.ready());
    // Read at the start: the state before it.
    ASSERT_TRUE(logind.command("locked c7 true"));
    ASSERT_TRUE(logind.command("inhibit sleep:idle"));
    Follower follower(make_presence_source("logind", system_env("c7")));
    ASSERT_EQ(follower.start(), SourceProblem::None);
    EXPECT_FALSE(follower.source().tells_idle());
    EXPECT_TRUE(follower.says(told(Absence::Locked, true)));

    struct Step {
        const char* command;
        std::optional<Told> tells;  // none: this changes nothing the source says
    };
    // From the steps: replacing sleep:idle with handle-lid-switch:sleep drops the idle flag;
    // Asleep outranks Locked; SwitchedOut outranks both, so unlocking and waking while c7 is
    // inactive change nothing. Reactivating c7 with nothing else set gives None, and "inhibit -"
    // clears every inhibitor.
    const std::vector<Step> steps = {
        {"inhibit handle-lid-switch:sleep", told(Absence::Locked)},
        {"sleep true", told(Absence::Asleep)},
        {"active c7 false", told(Absence::SwitchedOut)},
        {"locked c7 false", std::nullopt},
        {"sleep false", std::nullopt},
        {"inhibit idle", told(Absence::SwitchedOut, true)},
        // Another user's session is not ours to follow.
        {"locked c9 true", std::nullopt},
        {"active c9 false", std::nullopt},
        {"active c7 true", told(Absence::None, true)},
        {"sleep true", told(Absence::Asleep, true)},
        {"sleep false", told(Absence::None, true)},
        {"inhibit -", kPresent},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_TRUE(logind.command(step.command));
        if (step.tells) {
            EXPECT_TRUE(follower.tells(*step.tells));
        }
    }
}

TEST_F(LogindTest, IsLostWhenLogindTheSessionOrTheBusGoes) {
    struct Case {
        const char* name;
        std::function<void(Standin&, PresenceBusTest&)> go;
    };
    const std::vector<Case> cases = {
        {"logind leaves the bus", [](Standin& logind, PresenceBusTest&) { logind.quit(); }},
        {"the session ends",
         [](Standin& logind, PresenceBusTest&) { ASSERT_TRUE(logind.command("remove c7")); }},
        {"the bus goes away", [](Standin&, PresenceBusTest& test) { test.end_bus(); }},
    };
    // Each case starts the bus again, because "the bus goes away" ends it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!bus_) start_bus();
        ASSERT_TRUE(bus_->started());
        Standin logind("logind.py", {address(), "--session", "c7", "--by-pid", "c7"});
        ASSERT_TRUE(logind.ready());
        ASSERT_TRUE(logind.command("locked c7 true"));
        Follower follower(make_presence_source("logind", system_env()));
        ASSERT_EQ(follower.start(), SourceProblem::None);
        c.go(logind, *this);
        EXPECT_TRUE(follower.tells(kLost));
        // Once lost, the source reads None rather than the Locked it held before.
        EXPECT_EQ(follower.source().absence(), Absence::None);
    }
}

// ---- the screen savers and the session manager -----------------------------

using ScreenSaverTest = PresenceBusTest;

TEST_F(ScreenSaverTest, IsNotOfferedWhenNoneOfItsServicesIsThere) {
    struct Case {
        const char* name;
        std::function<EnvLookup(ScreenSaverTest&)> env;
        std::vector<std::string> standin;  // services on the bus that are none of its own
    };
    const std::vector<Case> cases = {
        {"a session bus without them", [](ScreenSaverTest& t) { return t.session_env(); }, {}},
        {"only Mutter's idle monitor",
         [](ScreenSaverTest& t) { return t.session_env(); },
         {"--idle-monitor"}},
        {"no session bus at all",
         [](ScreenSaverTest& t) {
             // A runtime folder with no bus in it and no DBUS_SESSION_BUS_ADDRESS.
             return env_of({{"XDG_RUNTIME_DIR", t.dir_.file("empty-runtime")}});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Standin> other;
        if (!c.standin.empty()) {
            std::vector<std::string> args{address()};
            args.insert(args.end(), c.standin.begin(), c.standin.end());
            other.emplace("session_services.py", args);
            ASSERT_TRUE(other->ready());
        }
        int before = connections_on(address());
        Follower follower(make_presence_source("screensaver", c.env(*this)));
        EXPECT_EQ(follower.start(), SourceProblem::NotOffered);
        EXPECT_TRUE(connections_back_to(before)) << "a connection was left open";
    }
}

TEST_F(ScreenSaverTest, AnActiveScreenSaverIsALockedScreen) {
    struct Case {
        const char* name;
        std::vector<std::string> serve;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"GNOME Shell's screen shield", {"--shield"}, "shield"},
        {"GNOME's org.gnome.ScreenSaver", {"--gnome-screensaver"}, "gnome-screensaver"},
        {"the freedesktop interface at /ScreenSaver",
         {"--freedesktop", "/ScreenSaver"},
         "freedesktop"},
        {"the freedesktop interface at its own path",
         {"--freedesktop", "/org/freedesktop/ScreenSaver"},
         "freedesktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{address(), "--active"};
        args.insert(args.end(), c.serve.begin(), c.serve.end());
        Standin saver("session_services.py", args);
        ASSERT_TRUE(saver.ready());
        Follower follower(make_presence_source("screensaver", session_env()));
        ASSERT_EQ(follower.start(), SourceProblem::None);
        EXPECT_FALSE(follower.source().tells_idle());
        EXPECT_TRUE(follower.says(told(Absence::Locked)));
        std::string kind = c.kind;
        ASSERT_TRUE(saver.command("active " + kind + " false"));
        EXPECT_TRUE(follower.tells(kPresent));
        ASSERT_TRUE(saver.command("active " + kind + " true"));
        EXPECT_TRUE(follower.tells(told(Absence::Locked)));
    }
}

// The follower is told of an inhibitor only when the 8 flag is among those set: 12 is 8+4 and 9 is
// 8+1, so both are inhibited, while 4, 1 and 0 are not.
TEST_F(ScreenSaverTest, TellsWhetherTheSessionManagerHoldsAnIdleInhibitor) {
    // Older session managers have no InhibitedActions property: asked instead.
    for (const char* form : {"property", "method"}) {
        SCOPED_TRACE(form);
        Standin manager("session_services.py", {address(), "--session-manager", form});
        ASSERT_TRUE(manager.ready());
        ASSERT_TRUE(manager.command("inhibit 8"));
        Follower follower(make_presence_source("screensaver", session_env()));
        ASSERT_EQ(follower.start(), SourceProblem::None);
        EXPECT_TRUE(follower.says(told(Absence::None, true)));
        struct Step {
            const char* flags;
            bool idle_inhibited;
        };
        // 4: suspend, 8: idle, 1: log-out.
        for (const Step& step : std::vector<Step>{
                 {"4", false}, {"12", true}, {"1", false}, {"9", true}, {"0", false}}) {
            SCOPED_TRACE(step.flags);
            ASSERT_TRUE(manager.command(std::string("inhibit ") + step.flags));
            EXPECT_TRUE(follower.tells(told(Absence::None, step.idle_inhibited)));
        }
    }
}

TEST_F(ScreenSaverTest, FollowsNamesThatComeAndGoUntilNoneIsLeft) {
    Standin manager("session_services.py", {address(), "--session-manager", "property"});
    ASSERT_TRUE(manager.ready());
    ASSERT_TRUE(manager.command("inhibit 8"));
    Follower follower(make_presence_source("screensaver", session_env()));
    ASSERT_EQ(follower.start(), SourceProblem::None);
    EXPECT_TRUE(follower.says(told(Absence::None, true)));

    // A screen saver that comes later is read as it comes, then followed.
    auto saver = std::make_unique<Standin>(
        "session_services.py",
        std::vector<std::string>{address(), "--active", "--freedesktop", "/ScreenSaver"});
    ASSERT_TRUE(saver->ready());
    EXPECT_TRUE(follower.tells(told(Absence::Locked, true)));
    ASSERT_TRUE(saver->command("active freedesktop false"));
    EXPECT_TRUE(follower.tells(told(Absence::None, true)));
    ASSERT_TRUE(saver->command("active freedesktop true"));
    EXPECT_TRUE(follower.tells(told(Absence::Locked, true)));

    // One that leaves takes its lock with it; the others are still followed.
    saver->quit();
    // The saver that quit held the only lock, so Locked goes, and problem stays None while the
    // manager remains.
    EXPECT_TRUE(follower.tells(told(Absence::None, true)));
    EXPECT_EQ(follower.source().problem(), SourceProblem::None);
    auto shield = std::make_unique<Standin>("session_services.py",
                                            std::vector<std::string>{address(), "--shield"});
    ASSERT_TRUE(shield->ready());
    ASSERT_TRUE(shield->command("active shield true"));
    EXPECT_TRUE(follower.tells(told(Absence::Locked, true)));
    ASSERT_TRUE(manager.command("inhibit 0"));
    // Clearing the manager's inhibitors changes only the idle flag; the shield keeps the screen
    // locked.
    EXPECT_TRUE(follower.tells(told(Absence::Locked, false)));

    // The session manager leaving, then the last name: nothing is left to tell.
    manager.quit();
    ASSERT_TRUE(shield->command("active shield false"));
    // The manager is gone, but the shield is still followed, so the source tells present and not
    // lost.
    EXPECT_TRUE(follower.tells(kPresent));
    EXPECT_EQ(follower.source().problem(), SourceProblem::None);
    shield->quit();
    // With the last followed name gone, the source is lost.
    EXPECT_TRUE(follower.tells(kLost));
}

// ---- Mutter's idle monitor ---------------------------------------------------

using MutterIdleTest = PresenceBusTest;

// A session manager alone is none of this source's services.
TEST_F(MutterIdleTest, IsNotOfferedWithoutTheIdleMonitor) {
    Standin other("session_services.py", {address(), "--session-manager", "property"});
    ASSERT_TRUE(other.ready());
    int before = connections_on(address());
    Follower follower(make_presence_source("mutter_idle", session_env()));
    EXPECT_EQ(follower.start(), SourceProblem::NotOffered);
    EXPECT_TRUE(connections_back_to(before)) << "a connection was left open";
}

// The 60 s threshold given to start becomes a watch of 60000 ms. Idle for 59999 ms is 1 ms short
// and tells nothing, while 60000 ms is exactly the threshold and tells Idle.
TEST_F(MutterIdleTest, IsIdleAfterTheThresholdAndPresentAtTheNextInput) {
    Standin mutter("session_services.py", {address(), "--idle-monitor"});
    ASSERT_TRUE(mutter.ready());
    Follower follower(make_presence_source("mutter_idle", session_env()));
    ASSERT_EQ(follower.start(60s), SourceProblem::None);
    EXPECT_TRUE(follower.source().tells_idle());
    // Mutter's idle time runs regardless of idle inhibitors, so this source tells that they are
    // not taken into account.
    EXPECT_FALSE(follower.source().idle_respects_inhibitors());
    EXPECT_TRUE(follower.says(kPresent));
    // While present, only the idle watch is set.
    EXPECT_EQ(mutter.command("watches"), "watches idle:60000");

    struct Step {
        const char* command;
        std::optional<Told> tells;  // none: nothing to tell yet
    };
    const std::vector<Step> steps = {
        {"idle 59999", std::nullopt},
        {"idle 60000", told(Absence::Idle)},
        {"input", kPresent},
        // The idle watch stays for the next time.
        {"idle 61000", told(Absence::Idle)},
        {"input", kPresent},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_TRUE(mutter.command(step.command));
        if (step.tells) {
            EXPECT_TRUE(follower.tells(*step.tells));
        }
    }

    // Idle longer than the threshold already when it starts.
    ASSERT_TRUE(mutter.command("idle 600000"));
    // A second follower started when idle is already 600000 ms reports Idle at once and then
    // follows input as usual.
    Follower late(make_presence_source("mutter_idle", session_env()));
    ASSERT_EQ(late.start(60s), SourceProblem::None);
    EXPECT_TRUE(late.says(told(Absence::Idle)));
    ASSERT_TRUE(mutter.command("input"));
    EXPECT_TRUE(late.tells(kPresent));
}

TEST_F(MutterIdleTest, ANewThresholdStartsFromPresentWithOnlyItsOwnWatch) {
    Standin mutter("session_services.py", {address(), "--idle-monitor"});
    ASSERT_TRUE(mutter.ready());
    Follower follower(make_presence_source("mutter_idle", session_env()));
    ASSERT_EQ(follower.start(60s), SourceProblem::None);
    ASSERT_TRUE(mutter.command("idle 61000"));
    ASSERT_TRUE(follower.tells(told(Absence::Idle)));
    // While idle, an active watch is added to catch the next input.
    EXPECT_EQ(mutter.command("watches"), "watches active idle:60000");

    // The new threshold resets absence to None at once and replaces both watches with a single one
    // of 120000 ms.
    follower.source().set_away_after(120s);
    EXPECT_EQ(follower.source().absence(), Absence::None);
    EXPECT_TRUE(test::wait_for([&] { return mutter.command("watches") == "watches idle:120000"; }))
        << "the old watches stayed: " << mutter.command("watches").value_or("?");
    EXPECT_TRUE(follower.tells(kPresent));
    ASSERT_TRUE(mutter.command("idle 121000"));
    EXPECT_TRUE(follower.tells(told(Absence::Idle)));

    // A threshold the idle time has already passed: idle again at once.
    follower.source().set_away_after(90s);
    EXPECT_TRUE(follower.tells(told(Absence::Idle)));
    ASSERT_TRUE(mutter.command("input"));
    EXPECT_TRUE(follower.tells(kPresent));

    // Stopping leaves no watch behind in Mutter.
    follower.source().stop();
    EXPECT_EQ(mutter.command("watches"), "watches");
}

TEST_F(MutterIdleTest, IsLostWhenTheIdleMonitorLeaves) {
    Standin mutter("session_services.py", {address(), "--idle-monitor"});
    ASSERT_TRUE(mutter.ready());
    Follower follower(make_presence_source("mutter_idle", session_env()));
    ASSERT_EQ(follower.start(60s), SourceProblem::None);
    ASSERT_TRUE(mutter.command("idle 61000"));
    ASSERT_TRUE(follower.tells(told(Absence::Idle)));
    mutter.quit();
    EXPECT_TRUE(follower.tells(kLost));
    EXPECT_EQ(follower.source().absence(), Absence::None);
}

// Every source on the bus: the bus going away loses it.
TEST_F(PresenceBusTest, EachSourceIsLostWhenItsBusGoesAway) {
    struct Case {
        const char* source;
        const char* script;
        std::vector<std::string> serve;
    };
    const std::vector<Case> cases = {
        {"logind", "logind.py", {"--session", "c7", "--by-pid", "c7"}},
        {"screensaver", "session_services.py", {"--shield", "--session-manager", "property"}},
        {"mutter_idle", "session_services.py", {"--idle-monitor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The previous case ended the bus, so each turn starts a new one.
        if (!bus_) start_bus();
        ASSERT_TRUE(bus_->started());
        std::vector<std::string> args{address()};
        args.insert(args.end(), c.serve.begin(), c.serve.end());
        Standin peer(c.script, args);
        ASSERT_TRUE(peer.ready());
        // Both addresses name the one private bus, so a source finds it whether it uses the system
        // bus or the session bus.
        std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", address()},
                                               {"DBUS_SYSTEM_BUS_ADDRESS", address()}};
        Follower follower(make_presence_source(c.source, env_of(env)));
        ASSERT_EQ(follower.start(), SourceProblem::None);
        // Ending the bus takes every peer with it, and each source must be told that it is lost.
        end_bus();
        EXPECT_TRUE(follower.tells(kLost));
    }
}

}  // namespace
}  // namespace quorvel::platform
