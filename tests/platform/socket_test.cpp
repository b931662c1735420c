// The socket calls the servers share, on real socket pairs.
#include "platform/socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

TEST(SocketSendAll, SendsEveryByteOrFails) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Far more than a socket buffer holds: the writes are short and repeated.
    std::string big(8 * 1024 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = recv(pair[1], buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    // Whole, then in parts that one write takes together, empty ones passed over.
    EXPECT_TRUE(send_all(pair[0], big).has_value());
    EXPECT_TRUE(send_all(pair[0], {"head ", "", big, " tail"}).has_value());
    close(pair[0]);
    reader.join();
    EXPECT_TRUE(got == big + "head " + big + " tail") << got.size();

    // A peer that has gone is an error, not a SIGPIPE that ends the process.
    EXPECT_FALSE(send_all(pair[1], "late").has_value());
    close(pair[1]);
}

TEST(SocketSendAll, APeerThatStopsReadingTimesTheWriteOut) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    set_socket_timeouts(pair[0], 0ms, 50ms);
    auto sent = send_all(pair[0], std::string(16 * 1024 * 1024, 'x'));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().message(), "the peer did not take the reply in time");
    close(pair[0]);
    close(pair[1]);
}

TEST(SocketLoopbackText, ReadsOnlyDottedLoopbackAddresses) {
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},    {"127.255.255.254", true}, {"128.0.0.1", false},
        {"126.0.0.1", false},   {"127.1", false},          {"0127.0.0.1", false},
        {"127.0.0.256", false}, {"127.0.0.1.", false},     {"localhost", false},
        {"[::1]", false},       {" 127.0.0.1", false},     {"", false},
    };
    for (const auto& [host, loopback] : cases) EXPECT_EQ(is_loopback_ipv4(host), loopback) << host;
}

}  // namespace
}  // namespace quorvel::platform
