// The primary reads hand-overs away from the thread that calls accept_one():
// slow, broken or oversized clients must not stall it.
#include <gtest/gtest.h>

#include <future>

#include "platform/single_instance.h"
#include "platform/single_instance_peers.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_peers;

// Each call claims with a fresh InstanceLock on its own thread, because a secondary's claim blocks
// until the primary answers. The lambda captures `dir` and `launch` by value, so they outlive the
// caller's temporaries.
std::future<Result<InstanceLock::Role>> second_launch(const fs::path& dir, SecondLaunch launch) {
    return std::async(std::launch::async, [dir, launch] {
        InstanceLock lock;
        return lock.claim(dir, "app", launch);
    });
}

// The primary reads hand-overs on its own, so a second launch can complete, be answered and be
// taken while a client that never finishes stays connected.
TEST(SingleInstanceReader, ASlowClientDoesNotHoldUpAnotherLaunch) {
    test::TempDir dir;
    // A long deadline: the slow client stays connected through the whole test.
    InstanceLock first(60s);
    ASSERT_EQ(*first.claim(dir.path(), "app", {{"quorvel"}, "/"}), InstanceLock::Role::Primary);
    DrippingClient slow(dir.path() / "app.sock", 10s);
    ASSERT_TRUE(slow.connected());
    // Two bytes sent means the primary has accepted the slow connection and is reading it before
    // the second launch connects. Without this wait, the second launch could simply arrive first.
    ASSERT_TRUE(wait_for([&] { return slow.bytes_sent() >= 2; }, 20s));

    auto second = second_launch(dir.path(), {{"quorvel", "--show"}, "/w"});
    // The listen descriptor becomes readable once a complete hand-over is waiting, which is what a
    // main loop would watch for before calling accept_one().
    ASSERT_TRUE(readable(first.listen_fd(), 20000));
    auto launch = first.accept_one();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->argv, (std::vector<std::string>{"quorvel", "--show"}));
    EXPECT_TRUE(slow.active()) << "the slow client was waited for";
    // Nothing else is complete, and asking does not wait for the slow one.
    EXPECT_FALSE(first.accept_one().has_value());
    EXPECT_TRUE(slow.active());
    // The second launch comes back as Secondary while the slow client is still sending, so its
    // answer did not wait behind the slow one.
    auto second_role = second.get();
    ASSERT_TRUE(second_role.has_value()) << second_role.error().message();
    EXPECT_EQ(*second_role, InstanceLock::Role::Secondary);
}

// The default InstanceLock has no long deadline, so the primary hangs up on the dripping client
// well before the client's own 60 s budget runs out.
TEST(SingleInstanceReader, AClientThatNeverFinishesIsCutOffWithoutAnAnswer) {
    test::TempDir dir;
    InstanceLock first;
    ASSERT_EQ(*first.claim(dir.path(), "app", {{"quorvel"}, "/"}), InstanceLock::Role::Primary);
    DrippingClient slow(dir.path() / "app.sock", 60s);
    ASSERT_TRUE(slow.connected());
    ASSERT_TRUE(wait_for([&] { return slow.hung_up_on(); }, 20s))
        << "still connected after " << slow.bytes_sent() << " bytes";
    // Nothing was acknowledged: an unfinished message never earns the "ok\n" a complete hand-over
    // gets.
    EXPECT_EQ(slow.answer(), "");
    // The cut-off client leaves nothing queued, so the descriptor stays quiet and there is no
    // launch to take.
    EXPECT_FALSE(readable(first.listen_fd(), 0));
    EXPECT_FALSE(first.accept_one().has_value());
}

TEST(SingleInstanceReader, BrokenMessagesGetNoAnswerAndDoNotStopTheNext) {
    test::TempDir dir;
    InstanceLock first;
    ASSERT_EQ(*first.claim(dir.path(), "app", {{"quorvel"}, "/"}), InstanceLock::Role::Primary);
    const fs::path socket_path = dir.path() / "app.sock";
    // A well-formed launch whose single 100 KiB argument makes it oversized, so only its size sets
    // it apart from a good one.
    std::string oversized = encode_launch({{"quorvel", std::string(100 * 1024, 'a')}, "/"});
    for (const std::string& bad : {std::string(""), std::string("{not json"),
                                   std::string(R"({"argv": "quorvel"})"), oversized}) {
        SCOPED_TRACE(bad.substr(0, 40));
        // Each bad message is sent on its own thread, so a primary that never closes shows up as a
        // timeout instead of hanging the test. An empty answer means it was closed without an
        // acknowledgement.
        auto answer = std::async(std::launch::async, [&] { return talk(socket_path, bad); });
        ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "left hanging";
        EXPECT_EQ(answer.get(), "");
    }
    // None of the refused messages was queued as a launch.
    EXPECT_FALSE(first.accept_one().has_value());

    auto answer = std::async(std::launch::async, [&] {
        return talk(socket_path, encode_launch({{"quorvel", "--next"}, "/n"}));
    });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "left hanging";
    // A good message after the bad ones is still acknowledged, so the refusals left the reader
    // running.
    EXPECT_EQ(answer.get(), "ok\n");
    ASSERT_TRUE(readable(first.listen_fd(), 20000));
    auto launch = first.accept_one();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->argv, (std::vector<std::string>{"quorvel", "--next"}));
    EXPECT_FALSE(readable(first.listen_fd(), 0));
}

// Each secondary finishes before the next one starts, which fixes the order they arrive in. All
// three are answered before any is taken, so the primary holds them until accept_one() takes them
// in that same order.
TEST(SingleInstanceReader, LaunchesWaitInOrderUntilTaken) {
    test::TempDir dir;
    InstanceLock first;
    ASSERT_EQ(*first.claim(dir.path(), "app", {{"quorvel"}, "/"}), InstanceLock::Role::Primary);
    for (const char* arg : {"--one", "--two", "--three"}) {
        auto role = second_launch(dir.path(), {{"quorvel", arg}, "/"}).get();
        ASSERT_TRUE(role.has_value()) << role.error().message();
        ASSERT_EQ(*role, InstanceLock::Role::Secondary);
    }
    for (const char* arg : {"--one", "--two", "--three"}) {
        ASSERT_TRUE(readable(first.listen_fd(), 20000));
        auto launch = first.accept_one();
        ASSERT_TRUE(launch.has_value());
        EXPECT_EQ(launch->argv.at(1), arg);
    }
    // Taken all: the descriptor goes quiet, so a main loop watching it rests.
    EXPECT_FALSE(readable(first.listen_fd(), 0));
    EXPECT_FALSE(first.accept_one().has_value());
}

TEST(SingleInstanceReader, DroppingThePrimaryMidMessageEndsPromptly) {
    test::TempDir dir;
    // A long deadline: only dropping the primary can end the slow client.
    auto first = std::make_unique<InstanceLock>(60s);
    ASSERT_EQ(*first->claim(dir.path(), "app", {{"quorvel"}, "/"}), InstanceLock::Role::Primary);
    DrippingClient slow(dir.path() / "app.sock", 60s);
    ASSERT_TRUE(wait_for([&] { return slow.bytes_sent() >= 2; }, 20s));
    auto dropped = std::async(std::launch::async, [&] { first.reset(); });
    ASSERT_EQ(dropped.wait_for(20s), std::future_status::ready) << "the reader was not stopped";
    // Dropping the primary removes its socket file.
    EXPECT_FALSE(fs::exists(dir.path() / "app.sock"));
    EXPECT_TRUE(wait_for([&] { return slow.hung_up_on(); }, 20s));
    // The lock went with it.
    InstanceLock next;
    // A new claim in the same folder becomes primary, so the dropped primary no longer holds the
    // lock.
    EXPECT_EQ(*next.claim(dir.path(), "app", {{"quorvel"}, "/"}), InstanceLock::Role::Primary);
}

}  // namespace
}  // namespace quorvel::platform
