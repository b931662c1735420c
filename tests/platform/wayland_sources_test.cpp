// The sway and wlroots-toplevel sources are offered only when their socket
// answers as the compositor does; anything else is NotOffered at once,
// leaving nothing running. Their readings and closing under a real sway are
// checked by tests/platform/wayland_sources.sh.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "common/unique_fd.h"
#include "platform/linux/foreground_sources.h"
#include "platform/linux/sway_source.h"
#include "platform/linux/wlr_toplevel_source.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

// A Unix socket whose first client gets `answer` and then the connection's end.
class OneClientServer {
  public:
    OneClientServer(const std::string& path, std::string answer)
        : stop_(::eventfd(0, EFD_CLOEXEC)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // strncpy copies at most one byte less than sun_path holds, so the zeroed last byte stays
        // as the terminator; a longer path would be cut short.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Binding and listening happen before the constructor returns, so a source started
        // afterwards finds the socket ready to connect to.
        EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listen_.get(), 4), 0);
        thread_ = std::thread([this, answer = std::move(answer)] {
            pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            // The thread returns without accepting when poll fails or the stop eventfd fires, so
            // the destructor can join even when no client ever connects.
            if (::poll(fds, 2, -1) < 1 || fds[1].revents != 0) return;
            UniqueFd client(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // connected_ is atomic because this thread sets it while the test thread reads it.
            connected_ = client.valid();
            // An empty answer sends nothing: the client just sees the connection end when `client`
            // closes as the thread returns.
            if (!answer.empty()) {
                [[maybe_unused]] auto n =
                    ::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        });
    }
    // Writing 1 to the eventfd wakes a poll still waiting for a client; if a client was already
    // served, the thread has finished and join returns at once.
    ~OneClientServer() {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    // Whether a client has come.
    bool connected() const { return connected_; }

  private:
    UniqueFd stop_;
    UniqueFd listen_;
    std::atomic<bool> connected_{false};
    std::thread thread_;
};

// i3-ipc frame: the magic text, then the payload length and the message type as 32-bit values in
// this machine's byte order, then the payload; ipc_message(2, "{success") is 6+4+4+8 = 22 bytes.
std::string ipc_message(uint32_t type, const std::string& payload) {
    std::string out = "i3-ipc";
    auto size = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    return out + payload;
}

TEST(SwaySourceTest, NotOfferedUnlessTheSocketAnswersAsSway) {
    test::TempDir dir;
    const std::string socket = dir.file("sway-ipc.sock");
    struct Case {
        std::string name;
        std::optional<std::string> swaysock;
        std::optional<std::string> server_answer;  // none: nothing listens
    };
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"nothing listening", socket, std::nullopt},
        {"closes at once", socket, ""},
        {"not the IPC protocol", socket, "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"refuses the subscription", socket, ipc_message(2, R"({"success":false})")},
        {"a reply that is no JSON", socket, ipc_message(2, "{success")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case binds the same path, and bind fails while a previous case's socket file is
        // still there.
        std::filesystem::remove(socket);
        std::optional<OneClientServer> server;
        // Without server_answer nothing is bound, so a connect to the path fails.
        if (c.server_answer) server.emplace(socket, *c.server_answer);
        // The lookup answers only SWAYSOCK, so each case controls exactly what the source sees.
        auto source = make_sway_source([&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "SWAYSOCK") return c.swaysock;
            return std::nullopt;
        });
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->name(), "sway");
        std::atomic<int> changes = 0;
        EXPECT_EQ(source->start([&] { ++changes; }), SourceProblem::NotOffered);
        EXPECT_EQ(source->current(), std::nullopt);
        EXPECT_EQ(source->close_windows_of(::getpid()), std::nullopt);
        // stop is called twice after a refused start, so repeated stops on a source that never
        // served are exercised.
        source->stop();
        source->stop();
        EXPECT_EQ(changes, 0);
    }
}

TEST(WlrToplevelSourceTest, NotOfferedUnlessTheDisplayAnswers) {
    test::TempDir dir;
    const std::string socket = dir.file("wayland-test");
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::optional<std::string> server_answer;  // none: nothing listens
        bool reaches_server;
    };
    // In the first two cases a server listens at `socket`, yet reaches_server is false: without
    // both WAYLAND_DISPLAY and XDG_RUNTIME_DIR, the name leads nowhere.
    const Case cases[] = {
        {"unset", {{"XDG_RUNTIME_DIR", dir.path().string()}}, "", false},
        {"a name without a runtime folder", {{"WAYLAND_DISPLAY", "wayland-test"}}, "", false},
        {"nothing listening",
         {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", dir.path().string()}},
         std::nullopt,
         false},
        {"a name in the runtime folder; closes at once",
         {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", dir.path().string()}},
         "",
         true},
        {"a full path; not the Wayland protocol",
         {{"WAYLAND_DISPLAY", socket}},
         "HTTP/1.0 400 Bad Request\r\n\r\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(socket);
        std::optional<OneClientServer> server;
        if (c.server_answer) server.emplace(socket, *c.server_answer);
        // The lookup answers only the variables in the case's map, so each case controls what the
        // source sees.
        auto source = make_wlr_toplevel_source([&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        });
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->name(), "wlr_toplevel");
        std::atomic<int> changes = 0;
        EXPECT_EQ(source->start([&] { ++changes; }), SourceProblem::NotOffered);
        // connected_ is set before the server sends or closes anything, so a source that has
        // connected and read its reply can only have done so after that point; checking right
        // after start is therefore enough.
        if (server) {
            EXPECT_EQ(server->connected(), c.reaches_server);
        }
        EXPECT_EQ(source->current(), std::nullopt);
        EXPECT_EQ(source->close_windows_of(::getpid()), std::nullopt);
        source->stop();
        source->stop();
        EXPECT_EQ(changes, 0);
    }
}

// Every source shares one life: before start it does not serve, and a stop
// without a start leaves it so.
TEST(WaylandSourcesTest, StopWithoutStartIsSafe) {
    // Every lookup misses, so no source can find its service.
    auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    // Each maker from foreground_sources() is checked, so a new source added there gets the same
    // test.
    for (const auto& maker : foreground_sources()) {
        SCOPED_TRACE(maker.name);
        auto source = maker.make(no_env);
        source->stop();
        source->stop();
        EXPECT_EQ(source->problem(), SourceProblem::NotOffered);
        EXPECT_EQ(source->current(), std::nullopt);
    }
}

}  // namespace
}  // namespace quorvel::platform
