/*
 * These tests cover InstanceLock, which decides whether a launch is the primary one by taking a
 * lock and a socket file named after an id inside a folder. The primary listens on listen_fd. A
 * later launch connects and sends its argv and working folder as an encoded message, then blocks
 * until the primary takes it with accept_one. encode_launch and decode_launch are that message's
 * format, and decode_launch rejects anything missing a string argv array or a cwd.
 */
#include "shell/single_instance.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "support/temp_dir.h"

namespace quorvel::shell {
namespace {

// Waits (bounded) until the primary's socket has a connection to accept.
bool wait_readable(int fd, int ms) {
    // Only POLLIN is asked for; revents starts at zero.
    pollfd p{fd, POLLIN, 0};
    // poll returns 1 when the single descriptor is ready, 0 on timeout and -1 on error, so only 1
    // counts as ready.
    return poll(&p, 1, ms) == 1;
}

TEST(SingleInstance, TheSecondLaunchHandsOverItsCommandLineAndWorkingFolder) {
    test::TempDir dir;
    InstanceLock first;
    // claim takes the folder, the id, and this launch's {argv, cwd}.
    auto role = first.claim(dir.path(), "com.quorvel.app", {{"quorvel"}, "/home/me"});
    ASSERT_TRUE(role.has_value()) << role.error();
    EXPECT_EQ(*role, InstanceLock::Role::Primary);
    // A primary has a listening descriptor to poll.
    ASSERT_GE(first.listen_fd(), 0);

    // The second launch blocks until the primary answers, so it runs aside.
    auto second = std::async(std::launch::async, [&] {
        InstanceLock lock;
        // The non-ASCII argument checks that multibyte text survives encoding intact.
        return lock.claim(dir.path(), "com.quorvel.app",
                          {{"quorvel", "--autostart", "ü"}, "/tmp/elsewhere"});
    });
    // Limited to five seconds, so a broken handover fails the test instead of hanging it.
    ASSERT_TRUE(wait_readable(first.listen_fd(), 5000));
    auto launch = first.accept_one();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->argv, (std::vector<std::string>{"quorvel", "--autostart", "ü"}));
    EXPECT_EQ(launch->cwd, "/tmp/elsewhere");
    // Read only after accept_one, because the second launch returns only once the primary has
    // answered.
    auto second_role = second.get();
    ASSERT_TRUE(second_role.has_value());
    EXPECT_EQ(*second_role, InstanceLock::Role::Secondary);
    // Nothing else is waiting.
    EXPECT_FALSE(first.accept_one().has_value());
}

TEST(SingleInstance, AStaleSocketDoesNotStopTheNextPrimary) {
    test::TempDir dir;
    {
        InstanceLock gone;
        // Leaving this scope destroys the lock, much as a process exit would release it.
        ASSERT_EQ(*gone.claim(dir.path(), "app", {{"a"}, "/"}), InstanceLock::Role::Primary);
    }
    // A crash leaves the socket file; the lock went with the process.
    std::ofstream(dir.path() / "app.sock") << "";
    InstanceLock next;
    ASSERT_EQ(*next.claim(dir.path(), "app", {{"a"}, "/"}), InstanceLock::Role::Primary);
}

TEST(SingleInstance, HandOverMessagesAreCheckedForShape) {
    SecondLaunch l{{"a", "b c"}, "/x"};
    // A round trip keeps the arguments, including one with a space.
    auto back = decode_launch(encode_launch(l));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->argv, l.argv);
    // Traced: empty text, an array, argv as a string, a non-string element, no cwd, and broken
    // JSON are all refused.
    for (const char* bad : {"", "[]", R"({"argv": "a", "cwd": "/"})",
                            R"({"argv": [1], "cwd": "/"})", R"({"argv": []})", "{not json"}) {
        EXPECT_FALSE(decode_launch(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace quorvel::shell
