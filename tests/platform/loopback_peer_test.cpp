// Whose socket is at the other end of a loopback connection, as the system's
// socket diagnostics tell it, on real connections.
#include "platform/loopback_peer.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "platform/socket.h"
#include "platform/this_process.h"
#include "support/loopback.h"

namespace quorvel::platform {
namespace {

constexpr uint32_t kNobody = 65534;

// A listening socket on 127.0.0.1 and the one connection accepted on it.
struct Listening {
    UniqueFd fd;
    uint16_t port = 0;

    static Listening open() {
        auto socket = listen_on_loopback(0, 8);
        EXPECT_TRUE(socket.has_value());
        if (!socket) return {};
        return {std::move(socket->fd), socket->port};
    }
    // Waits up to 10 s for a connection.
    UniqueFd accept_one() {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return UniqueFd();
        return UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
};

TEST(LoopbackPeer, FindsTheUserOfTheClientStillConnected) {
    Listening server = Listening::open();
    UniqueFd client(test::connect_to(server.port));
    ASSERT_TRUE(client.valid());
    UniqueFd accepted = server.accept_one();
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(loopback_peer_uid(accepted.get()), own_user_id());

    // A client that has closed its socket is no one's any more, whatever state
    // the system keeps of it for a while.
    client.reset();
    EXPECT_EQ(loopback_peer_uid(accepted.get()), std::nullopt);
}

TEST(LoopbackPeer, TellsNothingOfWhatIsNoAcceptedConnection) {
    Listening server = Listening::open();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    EXPECT_EQ(loopback_peer_uid(server.fd.get()), std::nullopt);  // listening, no peer
    EXPECT_EQ(loopback_peer_uid(a.get()), std::nullopt);          // not TCP
    EXPECT_EQ(loopback_peer_uid(-1), std::nullopt);
}

TEST(LoopbackPeer, NamesAnotherUsersClient) {
    if (own_user_id() != 0) GTEST_SKIP() << "only root starts a client as another user";
    Listening server = Listening::open();
    uint16_t port = server.port;
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child: another user's client that waits for the server's close.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(77);
        }
        int fd = test::connect_to(port);
        if (fd < 0) ::_exit(2);
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    // Its connection, unless it ended first (it could not become nobody).
    UniqueFd accepted;
    int status = 0;
    bool ended = false;
    test::wait_for([&] {
        pollfd p{server.fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) == 1) {
            accepted.reset(::accept4(server.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            return true;
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        return ended;
    });
    std::optional<uint32_t> uid;
    if (accepted.valid()) uid = loopback_peer_uid(accepted.get());
    accepted.reset();
    if (!ended) {
        bool waited = test::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!waited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this system keeps us from becoming nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(uid, kNobody);
}

}  // namespace
}  // namespace quorvel::platform
