// The threads the presence sources follow their peers on: each named after
// its source (as `top -H` and a debugger show it), none left once stopped,
// none left by a start that found nothing to follow. The bus sources run
// against a real private bus and stand-in services, the X11 one against a
// real Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/foreground_sources.h"
#include "platform/linux/presence_sources.h"
#include "platform/linux/session_presence.h"
#include "platform/standins/presence_bus.h"
#include "support/small_file.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;
using test::env_of;
using test::Follower;
using test::kLost;
using test::PresenceBusTest;
using test::Standin;

// Linux keeps this much of a thread's name.
std::string presence_cut_name(std::string_view name) {
    // The name kept is at most 15 characters, so "quorvel-presence" (16) reads back as
    // "quorvel-presenc", the name the session test below expects.
    return std::string(name.substr(0, 15));
}

// The threads of this process alive now whose name is `name` as Linux cuts it.
int presence_threads_named(std::string_view name) {
    // Cut the same way as the kernel cuts it, so a long source name still matches its thread's
    // comm.
    const std::string wanted = presence_cut_name(name);
    int n = 0;
    std::error_code ec;
    // An iteration error leaves the loop with no entries and a count of 0; it does not throw.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm = test::read_small_file(task.path() / "comm");
        // Each comm file ends in a newline, which is dropped before comparing.
        if (comm.substr(0, comm.find('\n')) == wanted) ++n;
    }
    return n;
}

// The 8-character prefix leaves 7 characters of the source name before the cut, e.g.
// "quorvel-mutter_idle" reads as "quorvel-mutter_".
std::string presence_thread_of(std::string_view source) {
    return "quorvel-" + std::string(source);
}

// The threads are told apart only by their cut names, so two names that agree in their first 15
// characters would look like one thread.
TEST(PresenceThreads, EveryNameStaysDistinctAsLinuxCutsIt) {
    // Beside the foreground sources' threads, which share the process.
    std::vector<std::string> names{"quorvel-presence"};
    for (const auto& source : presence_sources()) names.push_back(presence_thread_of(source.name));
    for (const auto& source : foreground_sources()) {
        names.push_back(presence_thread_of(source.name));
    }
    std::set<std::string> cut;
    for (const auto& name : names) {
        // insert reports false for a cut name already in the set, which marks the clash.
        EXPECT_TRUE(cut.insert(presence_cut_name(name)).second)
            << name << " reads as " << presence_cut_name(name) << ", as another thread does";
    }
}

using PresenceBusThreadsTest = PresenceBusTest;

TEST_F(PresenceBusThreadsTest, EachBusSourceFollowsOnANamedThreadThatStopEnds) {
    struct Case {
        const char* source;
        const char* script;
        std::vector<std::string> serve;
    };
    const std::vector<Case> cases = {
        {"logind", "logind.py", {"--session", "c7", "--by-pid", "c7"}},
        {"screensaver", "session_services.py", {"--shield"}},
        {"mutter_idle", "session_services.py", {"--idle-monitor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string thread = presence_thread_of(c.source);
        // Both the session and the system bus point at the one private bus, so every source finds
        // its peer there.
        auto env = env_of({{"DBUS_SESSION_BUS_ADDRESS", address()},
                           {"DBUS_SYSTEM_BUS_ADDRESS", address()},
                           {"XDG_SESSION_ID", "c7"}});

        // Nothing on the bus to follow: the start leaves no thread behind.
        {
            // Scoped so this follower is gone before the peer below appears.
            Follower follower(make_presence_source(c.source, env));
            EXPECT_EQ(follower.start(), SourceProblem::NotOffered);
            // Polled, since a thread ends a moment after the call that ends it.
            EXPECT_TRUE(test::wait_for([&] { return presence_threads_named(thread) == 0; }))
                << "a thread was left by a start that found nothing";
        }

        // The bus address comes first, then the case's own flags.
        std::vector<std::string> args{address()};
        args.insert(args.end(), c.serve.begin(), c.serve.end());
        Standin peer(c.script, args);
        ASSERT_TRUE(peer.ready());
        Follower follower(make_presence_source(c.source, env));
        ASSERT_EQ(follower.start(), SourceProblem::None);
        // Exactly one: a second thread with the same name would also fail here.
        EXPECT_TRUE(test::wait_for([&] { return presence_threads_named(thread) == 1; }))
            << presence_threads_named(thread) << " threads named " << thread;
        follower.source().stop();
        EXPECT_TRUE(test::wait_for([&] { return presence_threads_named(thread) == 0; }))
            << "the thread outlived stop";
    }
}

TEST_F(PresenceBusThreadsTest, ALostBusSourceStillEndsItsThreadAtStop) {
    Standin mutter("session_services.py", {address(), "--idle-monitor"});
    ASSERT_TRUE(mutter.ready());
    Follower follower(make_presence_source("mutter_idle", session_env()));
    ASSERT_EQ(follower.start(), SourceProblem::None);
    mutter.quit();
    ASSERT_TRUE(follower.tells(kLost));
    follower.source().stop();
    // stop must keep Lost rather than replace it with the problem a plain stop leaves.
    EXPECT_EQ(follower.source().problem(), SourceProblem::Lost) << "a stop forgot the loss";
    EXPECT_TRUE(test::wait_for([] { return presence_threads_named("quorvel-mutter_idle") == 0; }));
}

class X11PresenceThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipped rather than failed on a machine without Xvfb.
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
        // Held in an optional so the server is only made once the check above has passed.
        server_.emplace();
        ASSERT_TRUE(server_->listening());
    }

    EnvLookup env() const { return env_of({{"DISPLAY", server_->display()}}); }

    // Empty when SetUp skipped.
    std::optional<test::XvfbServer> server_;
};

TEST_F(X11PresenceThreadsTest, FollowsOnANamedThreadThatStopEnds) {
    const std::string thread = presence_thread_of("x11_screensaver");
    Follower follower(make_presence_source("x11_screensaver", env()));
    ASSERT_EQ(follower.start(), SourceProblem::None);
    EXPECT_TRUE(test::wait_for([&] { return presence_threads_named(thread) == 1; }));
    follower.source().stop();
    EXPECT_TRUE(test::wait_for([&] { return presence_threads_named(thread) == 0; }))
        << "the thread outlived stop";
    // A plain stop leaves NotOffered, unlike the Lost kept after a loss in the next test.
    EXPECT_EQ(follower.source().problem(), SourceProblem::NotOffered);
}

TEST_F(X11PresenceThreadsTest, ItsThreadEndsWhenTheServerGoes) {
    const std::string thread = presence_thread_of("x11_screensaver");
    Follower follower(make_presence_source("x11_screensaver", env()));
    ASSERT_EQ(follower.start(), SourceProblem::None);
    ASSERT_TRUE(test::wait_for([&] { return presence_threads_named(thread) == 1; }));
    // The thread must end by itself here, with no stop called yet.
    server_->stop();
    EXPECT_TRUE(follower.tells(kLost));
    EXPECT_TRUE(test::wait_for([&] { return presence_threads_named(thread) == 0; }))
        << "a lost source kept following";
    // A stop after the loss still leaves Lost as the problem.
    follower.source().stop();
    EXPECT_EQ(follower.source().problem(), SourceProblem::Lost);
}

// A source that only notes the thread it was made on.
class PresenceThreadNoter final : public PresenceSource {
  public:
    // It follows nothing: start declines, so the session gets no peer to follow from it.
    std::string_view name() const override { return "noter"; }
    bool tells_idle() const override { return false; }
    SourceProblem start(std::chrono::milliseconds, std::function<void()>) override {
        return SourceProblem::NotOffered;
    }
    void stop() override {}
    void set_away_after(std::chrono::milliseconds) override {}
    SourceProblem problem() const override { return SourceProblem::NotOffered; }
    Absence absence() const override { return Absence::None; }
};

TEST(PresenceThreads, TheSessionStartsItsSourcesOnANamedThreadItJoins) {
    std::mutex mu;
    std::vector<std::string> made_on;
    {
        // One entry in idle_order and one in state_names, so make is expected twice.
        SessionPresence presence(SessionPresenceOptions{
            .idle_order = {"ext_idle_notify"},
            .state_names = {"logind"},
            .make = [&](std::string_view) -> std::unique_ptr<PresenceSource> {
                // Read from the thread make runs on, which is the session's starter and not the
                // test's thread.
                std::string comm = test::read_small_file("/proc/thread-self/comm");
                // Guarded because make runs on the starter thread while the test thread polls
                // made_on.
                std::lock_guard lock(mu);
                made_on.push_back(comm.substr(0, comm.find('\n')));
                return std::make_unique<PresenceThreadNoter>();
            },
            .start_on_thread = true,
        });
        // The two calls to make are awaited only after configure.
        presence.configure(true, 3min);
        ASSERT_TRUE(test::wait_for([&] {
            std::lock_guard lock(mu);
            return made_on.size() == 2;
        }));
    }
    // Read after the session has been destroyed at the end of the block above, so both calls must
    // already have run on the starter, under its cut name.
    EXPECT_EQ(made_on, (std::vector<std::string>{"quorvel-presenc", "quorvel-presenc"}));
    // The starter thread must be gone once the session is destroyed.
    EXPECT_TRUE(test::wait_for([] { return presence_threads_named("quorvel-presence") == 0; }))
        << "the starter outlived its reader";
}

}  // namespace
}  // namespace quorvel::platform
