#include "net/listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "net/http_reply.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/small_file.h"

namespace quorvel::net {
namespace {

using namespace std::chrono_literals;
using test::connect_to;
using test::read_reply;
using test::send_text;
using test::wait_for;

const std::string kGet = "GET /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The answer to a request read from `conn`: its path, the peer and the thread's name.
void echo_reply(Connection& conn, const Result<ParsedRequest>& read) {
    if (!read) return;
    if (read->refused()) {
        (void)conn.write_all(format_reply({read->status, {}, read->reason}));
        return;
    }
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    (void)conn.write_all(format_reply(
        {200, {{"Connection", "close"}}, read->request.path + " " + conn.peer() + " " + name}));
}

// Answers each request with its path, the peer and the thread's name.
void echo(Connection& conn) {
    echo_reply(conn, read_request(conn, {}, std::chrono::steady_clock::now() + 5s));
}

// Answers with the request's body, or why it could not be read; the request
// itself has all the time in the world, so only the listener's timeouts end it.
void body_or_error(Connection& conn) {
    auto read = read_request(conn, {}, std::chrono::steady_clock::now() + 1h);
    (void)conn.write_all(read ? "body " + read->request.body : "error: " + read.error().message());
}

// Holds each connection open until the test lets go, or the peer leaves.
class Gate {
  public:
    void hold(Connection& conn) {
        std::unique_lock lock(mu_);
        ++held_;
        cv_.wait(lock, [&] { return open_ || conn.stopping(); });
    }
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    int held() {
        std::lock_guard lock(mu_);
        return held_;
    }
    // Closed again, for handlers to come.
    void reset() {
        std::lock_guard lock(mu_);
        open_ = false;
        held_ = 0;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
    int held_ = 0;
};

ListenerOptions named(size_t max_connections = 64) {
    ListenerOptions o;
    o.thread_name = "quorvel-test-accept";
    o.connection_thread_name = "quorvel-test-connection";
    o.max_connections = max_connections;
    return o;
}

TEST(NetListener, ServesEachConnectionOnLoopbackOnly) {
    Listener listener(named());
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value()) << port.error().message();
    EXPECT_NE(*port, 0);
    EXPECT_EQ(listener.port(), *port);
    ASSERT_TRUE(listener.start(echo).has_value());

    for (int i = 0; i < 3; ++i) {
        std::string reply = test::exchange(*port, kGet);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
        // Names longer than Linux keeps are cut to 15 characters, not refused.
        EXPECT_NE(reply.find("\r\n\r\n/hello 127.0.0.1:"), std::string::npos) << reply;
        EXPECT_TRUE(reply.ends_with(" quorvel-test-co")) << reply;
    }
    // Bound to 127.0.0.1 alone, not to every address.
    int other = test::client_socket();
    EXPECT_FALSE(test::connect_socket(other, *port, "127.0.0.2"));
    EXPECT_EQ(errno, ECONNREFUSED);
    close(other);
    EXPECT_TRUE(wait_for([&] { return listener.active_connections() == 0; }));
}

TEST(NetListener, ABusyPortFailsAndAnotherCanBeTried) {
    Listener first;
    auto taken = first.bind(0);
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(first.bind(0).has_value());

    // The way a server falls back from its preferred port to another.
    Listener second(named());
    auto busy = second.bind(*taken);
    ASSERT_FALSE(busy.has_value());
    // The system's own words; the caller names the address it tried.
    EXPECT_NE(busy.error().message().find("Address already in use"), std::string::npos)
        << busy.error().message();
    auto port = second.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(second.start(echo).has_value());
    EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200")) << *port;
    EXPECT_FALSE(second.start(echo).has_value());

    // Nor can another program share a port in use by asking to: its
    // connections would go to whichever socket the kernel picks.
    int sharer = test::client_socket();
    int one = 1;
    ASSERT_EQ(setsockopt(sharer, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one), 0);
    ASSERT_EQ(setsockopt(sharer, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(sharer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    close(sharer);
    EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200")) << *port;
}

TEST(NetListener, RefusesConnectionsBeyondTheCap) {
    Gate gate;
    Listener listener(named(2));
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(listener.start([&](Connection& c) { gate.hold(c); }).has_value());

    int a = connect_to(*port);
    int b = connect_to(*port);
    ASSERT_TRUE(wait_for([&] { return gate.held() == 2; }));
    // The third is answered at once and closed, without a thread of its own.
    int c = connect_to(*port);
    std::string refused = read_reply(c);
    EXPECT_EQ(refused,
              "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(listener.refused_connections(), 1u);
    EXPECT_EQ(gate.held(), 2);
    EXPECT_EQ(listener.active_connections(), 2u);
    close(c);

    // Once the held ones end, new connections are served again.
    gate.open();
    EXPECT_TRUE(wait_for([&] { return listener.active_connections() == 0; }));
    close(a);
    close(b);
    int d = connect_to(*port);
    EXPECT_TRUE(wait_for([&] { return gate.held() == 3; }));
    close(d);
    EXPECT_EQ(listener.refused_connections(), 1u);
}

TEST(NetListener, StopEndsHandlersWaitingOnTheirSocketsAndIsIdempotent) {
    ListenerOptions options = named();
    options.read_timeout = 0ms;  // a read would wait for ever
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        ++started;
                        char buf[16];
                        (void)conn.read_some(buf, sizeof buf);
                        EXPECT_TRUE(conn.stopping());
                        ++ended;
                    })
                    .has_value());
    int a = connect_to(*port);
    int b = connect_to(*port);
    ASSERT_TRUE(wait_for([&] { return started == 2; }));
    listener.stop();
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(listener.active_connections(), 0u);
    listener.stop();
    // Nobody accepts any more.
    EXPECT_EQ(connect_to(*port), -1);
    close(a);
    close(b);
}

TEST(NetListener, TellsAClosedPeerWithoutWaitingOrReading) {
    struct Case {
        std::string name;
        bool send_byte;
        // What the client then does with its socket.
        enum { Stay, ShutWrite, Close, Reset } then;
        bool closed;
    };
    const Case cases[] = {
        {"stays", false, Case::Stay, false},
        {"sends a byte and stays", true, Case::Stay, false},
        {"shuts its sending side", false, Case::ShutWrite, true},
        {"closes", false, Case::Close, true},
        {"sends a byte, then closes", true, Case::Close, true},
        {"resets", false, Case::Reset, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener(named());
        auto port = listener.bind(0);
        ASSERT_TRUE(port.has_value());
        std::promise<void> acted;
        std::promise<std::pair<bool, std::string>> seen;
        ASSERT_TRUE(listener
                        .start([&](Connection& conn) {
                            acted.get_future().wait();
                            bool closed =
                                c.closed ? wait_for([&] { return conn.peer_closed(); }, 5s)
                                         : (std::this_thread::sleep_for(50ms), conn.peer_closed());
                            // Nothing was read: a byte sent before the close is still there.
                            std::string left;
                            char buf[8];
                            if (conn.wait_readable(0ms).value_or(false)) {
                                auto n = conn.read_some(buf, sizeof buf);
                                if (n) left.assign(buf, *n);
                            }
                            seen.set_value({closed, left});
                        })
                        .has_value());
        int fd = connect_to(*port);
        ASSERT_GE(fd, 0);
        if (c.send_byte) send_text(fd, "x");
        if (c.then == Case::ShutWrite) ::shutdown(fd, SHUT_WR);
        if (c.then == Case::Reset) {
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        if (c.then == Case::Close || c.then == Case::Reset) ::close(fd);
        acted.set_value();
        auto result = seen.get_future();
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        auto [closed, left] = result.get();
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(left, c.send_byte ? "x" : "");
        if (c.then == Case::Stay || c.then == Case::ShutWrite) ::close(fd);
    }
}

TEST(NetListener, AHandlerThatThrowsIsLoggedAndServingGoesOn) {
    test::LogCapture logs;
    Listener listener(named());
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    std::atomic<int> calls{0};
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        if (calls++ == 0) throw std::runtime_error("handler broke");
                        echo(conn);
                    })
                    .has_value());
    // The failed connection is closed without an answer.
    EXPECT_EQ(test::exchange(*port, kGet), "");
    EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200")) << *port;
    EXPECT_TRUE(wait_for([&] { return logs.contains("handler broke"); }));
    EXPECT_EQ(listener.active_connections(), 0u);
}

TEST(NetListener, ReadsOneRequestUnderOneDeadline) {
    // Declared first, so they outlive the handlers still running as the listener stops.
    std::mutex mu;
    std::vector<std::string> outcomes;
    Listener listener(named());
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        auto read = read_request(conn, {.max_head = 1024, .max_body = 64},
                                                 std::chrono::steady_clock::now() + 300ms);
                        std::string outcome = !read ? "error: " + read.error().message()
                                              : read->refused()
                                                  ? "refused " + std::to_string(read->status)
                                                  : "body " + read->request.body;
                        (void)conn.write_all(outcome);
                        std::lock_guard lock(mu);
                        outcomes.push_back(outcome);
                    })
                    .has_value());

    // Pieces arriving in separate reads make one request.
    int fd = connect_to(*port);
    send_text(fd, "POST / HTTP/1.1\r\nContent-");
    send_text(fd, "Length: 5\r\n\r");
    send_text(fd, "\nab");
    send_text(fd, "cde");
    EXPECT_EQ(read_reply(fd), "body abcde");
    close(fd);

    // A body over the limit is refused from the head, before it is sent.
    fd = connect_to(*port);
    send_text(fd, "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n");
    EXPECT_EQ(read_reply(fd), "refused 413");
    close(fd);

    // A client that leaves early.
    fd = connect_to(*port);
    send_text(fd, "GET / HT");
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(read_reply(fd), "error: the client closed the connection before the request");
    close(fd);

    // A client dripping a byte at a time is cut off at the deadline, however
    // much it still means to send: each byte alone would come well within
    // the socket's 5 s read timeout.
    fd = connect_to(*port);
    const std::string slow = "GET / HTTP/1.1\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n";
    size_t sent = 0;
    std::string reply = test::drip_request(fd, slow, sent);
    EXPECT_LT(sent, slow.size());
    EXPECT_EQ(reply, "error: the request did not arrive in time");
    close(fd);
}

TEST(NetListener, BacksOffWhileOutOfDescriptorsThenRecovers) {
    if (test::kSanitizedBuild) {
        GTEST_SKIP()
            << "the sanitizer runtime needs descriptors of its own; the plain build runs this";
    }
    // In a child process, so the descriptor limit and the exhaustion stay there.
    int code = test::run_in_child([] {
        Listener listener(named());
        auto port = listener.bind(0);
        if (!port || !listener.start(echo)) return 10;
        int client = test::client_socket();
        test::DescriptorHog hog;
        if (!hog.exhausted()) return 11;
        // The connection waits in the queue; every accept of it fails with EMFILE.
        if (!test::connect_socket(client, *port)) return 12;
        if (!wait_for([&] { return listener.accept_failures() >= 1; })) return 13;
        // A loop that retried at once would fail thousands of times a second;
        // pausing 100 ms, then 200, 400, up to 1 s, it fails a handful.
        if (wait_for([&] { return listener.accept_failures() > 50; }, 1500ms)) return 14;
        hog.release();
        send_text(client, kGet);
        std::string reply = read_reply(client);
        if (!reply.starts_with("HTTP/1.1 200")) return 15;
        close(client);
        listener.stop();
        return 0;
    });
    EXPECT_EQ(code, 0) << "10: no listener, 11: descriptors left, 12: no connect, "
                          "13: accept never failed, 14: the accept loop spun, 15: no recovery";
}

// The threads of this process alive now that carry `name` (cut as Linux cuts it).
int threads_named(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = test::read_small_file(task.path() / "comm");
        if (!comm.empty() && comm.substr(0, comm.find('\n')) == name.substr(0, 15)) ++n;
    }
    return n;
}

TEST(NetListener, WorkersLeftIdleEndButOneAndServingGoesOn) {
    ListenerOptions options = named();
    options.thread_name = "quorvel-test-idle";
    options.connection_thread_name = "quorvel-test-reuse";
    options.idle_worker_keep = 300ms;
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    auto workers = [&] {
        return threads_named(options.thread_name) + threads_named(options.connection_thread_name);
    };
    Gate gate;
    std::atomic<bool> hold{true};
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        if (hold) gate.hold(conn);
                        echo(conn);
                    })
                    .has_value());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hold = true;
        // Eight held at once take eight workers, and one more waits for the next.
        std::vector<int> fds;
        for (int i = 0; i < 8; ++i) fds.push_back(connect_to(*port));
        ASSERT_TRUE(wait_for([&] { return gate.held() == 8; }, 10s)) << gate.held();
        EXPECT_GE(workers(), 9);
        hold = false;
        gate.open();
        for (int fd : fds) {
            EXPECT_TRUE(send_text(fd, kGet));
            EXPECT_TRUE(read_reply(fd).starts_with("HTTP/1.1 200 OK"));
            close(fd);
        }
        // Left idle, all but the one waiting on the socket end.
        EXPECT_TRUE(wait_for([&] { return workers() == 1; }, 5s)) << workers();
        // And it serves client after client, with more workers as they are needed.
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200 OK")) << i;
        }
        gate.reset();
    }
    EXPECT_EQ(listener.refused_connections(), 0u);
}

TEST(NetListener, EveryClientUpToTheCapIsServedAtOnce) {
    constexpr int kClients = 64;
    Gate gate;
    Listener listener(named(kClients));
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        gate.hold(conn);
                        echo(conn);
                    })
                    .has_value());
    // All of them held at once: none waits for a worker another one has.
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) fds.push_back(connect_to(*port));
    EXPECT_TRUE(wait_for([&] { return gate.held() == kClients; }, 10s)) << gate.held();
    EXPECT_EQ(listener.refused_connections(), 0u);
    gate.open();
    for (int fd : fds) {
        EXPECT_TRUE(send_text(fd, kGet));
        EXPECT_TRUE(read_reply(fd).starts_with("HTTP/1.1 200 OK"));
        close(fd);
    }
}

TEST(NetListener, ABurstAtTheCapIsServedUpToItAndRefusedBeyondRoundAfterRound) {
    // Workers accepting at once take exactly the cap's worth; the rest are
    // answered 503 at once, and once places free the next burst is served again.
    constexpr int kCap = 8;
    constexpr int kBurst = 40;
    Listener listener(named(kCap));
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    auto gate = std::make_shared<Gate>();
    std::mutex gate_mu;
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        std::shared_ptr<Gate> g;
                        {
                            std::lock_guard lock(gate_mu);
                            g = gate;
                        }
                        g->hold(conn);
                        echo(conn);
                    })
                    .has_value());
    uint64_t refused_before = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> fds(kBurst, -1);
        std::vector<std::thread> clients;
        for (int i = 0; i < kBurst; ++i) {
            clients.emplace_back([&, i] {
                fds[i] = connect_to(*port);
                send_text(fds[i], kGet);
            });
        }
        for (auto& c : clients) c.join();
        // Exactly the cap's worth held, the rest told to come back, all
        // while the held ones still hold their places.
        EXPECT_TRUE(wait_for([&] { return gate->held() == kCap; }, 10s)) << gate->held();
        EXPECT_TRUE(wait_for(
            [&] { return listener.refused_connections() - refused_before == kBurst - kCap; }, 10s))
            << listener.refused_connections() - refused_before;
        EXPECT_EQ(gate->held(), kCap);
        std::shared_ptr<Gate> held;
        {
            std::lock_guard lock(gate_mu);
            held = std::exchange(gate, std::make_shared<Gate>());
        }
        held->open();
        int served = 0, busy = 0;
        for (int fd : fds) {
            std::string reply = read_reply(fd);
            if (reply.starts_with("HTTP/1.1 200 OK")) ++served;
            if (reply.starts_with("HTTP/1.1 503 Service Unavailable")) ++busy;
            close(fd);
        }
        EXPECT_EQ(served, kCap);
        EXPECT_EQ(busy, kBurst - kCap);
        EXPECT_TRUE(wait_for([&] { return listener.active_connections() == 0; }));
        refused_before = listener.refused_connections();
    }
    // Below the cap nobody is refused: clients one after another are all served.
    {
        std::lock_guard lock(gate_mu);
        gate->open();
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200 OK")) << i;
    }
    EXPECT_EQ(listener.refused_connections(), refused_before);
}

TEST(NetListener, WritesPartsInOrderThroughShortWrites) {
    // Large parts go out over several writes: each must resume where the
    // last one stopped, inside a part or between two.
    const std::string big(300000, 'b');
    std::string mixed;
    for (int i = 0; i < 50000; ++i) mixed += static_cast<char>('a' + i % 26);
    struct Case {
        std::string name;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"one part", {"only"}},
        {"empty parts skipped", {"", "head\r\n", "", "body", ""}},
        {"large parts", {"head", big, mixed, "tail", big}},
        {"more parts than one write takes",
         {"1", "2", mixed, "4", "5", "6", "7", "8", "9", big, "11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener(named());
        auto port = listener.bind(0);
        ASSERT_TRUE(port.has_value());
        ASSERT_TRUE(listener
                        .start([&](Connection& conn) {
                            int small_send = 4096;  // so a write takes only some of it
                            setsockopt(conn.fd(), SOL_SOCKET, SO_SNDBUF, &small_send,
                                       sizeof small_send);
                            std::vector<std::string_view> v(c.parts.begin(), c.parts.end());
                            Result<void> written;
                            if (v.size() == 1) written = conn.write_all({v[0]});
                            if (v.size() == 5)
                                written = conn.write_all({v[0], v[1], v[2], v[3], v[4]});
                            if (v.size() == 11) {
                                written = conn.write_all({v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                                          v[7], v[8], v[9], v[10]});
                            }
                            EXPECT_TRUE(written.has_value());
                        })
                        .has_value());
        int fd = connect_to(*port);
        std::string expected;
        for (const auto& part : c.parts) expected += part;
        EXPECT_EQ(read_reply(fd), expected);
        close(fd);
    }
}

TEST(NetListener, StopDoesNotWaitForIdleWorkers) {
    ListenerOptions options = named();
    options.idle_worker_keep = std::chrono::hours(1);
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(listener.start(echo).has_value());
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] { (void)test::exchange(*port, kGet); });
    }
    for (auto& c : clients) c.join();
    auto stopped = std::async(std::launch::async, [&] { listener.stop(); });
    EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(listener.active_connections(), 0u);
}

// True once the server has closed `fd` (within a generous wait), without a reply.
bool closed_by_server(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

bool still_open(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// Each request read with all the time in the world, so that only the
// listener's own rules free a place.
void echo_patiently(Connection& conn) {
    auto read = read_request(conn, {}, std::chrono::steady_clock::now() + 1h);
    if (!read) return;
    (void)conn.write_all(format_reply({200, {{"Connection", "close"}}, read->request.path}));
}

TEST(NetListener, AtTheCapTheOldestSlowRequestGivesWayAndAWholeOneNever) {
    ListenerOptions options = named(3);
    // Nothing times out here: only giving way frees a place.
    options.head_timeout = 1h;
    options.body_timeout = 1h;
    options.slow_after = 50ms;
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    Gate gate;
    // Requests that came whole are held there until the test lets go.
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        auto read = read_request(conn, {}, std::chrono::steady_clock::now() + 1h);
                        if (!read) return;
                        if (read->request.path == "/hold") gate.hold(conn);
                        (void)conn.write_all(
                            format_reply({200, {{"Connection", "close"}}, read->request.path}));
                    })
                    .has_value());
    const std::string kSlowHead = "GET /slow HTTP/1.1\r\nX-Slow: ";
    const std::string kBodyToCome = "POST /body HTTP/1.1\r\nContent-Length: 4\r\n\r\nab";
    const std::string kWhole = "GET /hold HTTP/1.1\r\n\r\n";
    // One at a time, so they are accepted in this order.
    auto open = [&](const std::string& text) {
        size_t before = listener.active_connections();
        int fd = connect_to(*port);
        send_text(fd, text);
        EXPECT_TRUE(wait_for([&] { return listener.active_connections() == before + 1; }));
        return fd;
    };
    int a = open(kWhole);
    int b = open(kSlowHead);
    int c = open(kBodyToCome);
    ASSERT_TRUE(wait_for([&] { return listener.slow_connections() == 2; }));

    // Every place is taken: the slow one accepted first makes room, a slow
    // head first, then a slow body.
    EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200 OK"));
    EXPECT_TRUE(closed_by_server(b));
    EXPECT_TRUE(still_open(a));
    EXPECT_TRUE(still_open(c));
    int d = open(kSlowHead);
    ASSERT_TRUE(wait_for([&] { return listener.slow_connections() == 2; }));
    EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200 OK"));
    EXPECT_TRUE(closed_by_server(c));
    EXPECT_TRUE(still_open(d));
    EXPECT_EQ(listener.displaced_connections(), 2u);

    // A body that arrives after all is no longer slow.
    int e = open(kBodyToCome);
    ASSERT_TRUE(wait_for([&] { return listener.slow_connections() == 2; }));
    send_text(e, "cd");
    EXPECT_TRUE(read_reply(e).ends_with("\r\n\r\n/body"));
    ASSERT_TRUE(wait_for([&] { return listener.slow_connections() == 1; }));

    // Requests that came whole keep their places, however long they are held.
    int f = open(kWhole);
    EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200 OK"));
    EXPECT_TRUE(closed_by_server(d));
    int g = open(kWhole);
    EXPECT_EQ(listener.slow_connections(), 0u);
    EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 503"));
    EXPECT_EQ(listener.displaced_connections(), 3u);
    EXPECT_EQ(listener.refused_connections(), 1u);
    gate.open();
    for (int fd : {a, f, g}) EXPECT_TRUE(read_reply(fd).ends_with("\r\n\r\n/hold"));
    for (int fd : {a, b, c, d, e, f, g}) close(fd);
}

TEST(NetListener, AtTheCapANewcomerWaitsForRequestsStillComingToTurnSlow) {
    ListenerOptions options = named(2);
    options.head_timeout = 1h;
    options.body_timeout = 1h;
    options.slow_after = 300ms;
    options.room_wait = 1h;  // the wait ends when one turns slow, not by time
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(listener.start(echo_patiently).has_value());
    // Both places taken by clients that came back at once: none slow yet.
    std::vector<int> fresh;
    for (const char* text :
         {"GET /slow HTTP/1.1\r\nX-Slow: ", "POST /body HTTP/1.1\r\nContent-Length: 9\r\n\r\nab"}) {
        fresh.push_back(connect_to(*port));
        send_text(fresh.back(), text);
    }
    ASSERT_TRUE(wait_for([&] { return listener.active_connections() == 2; }));
    std::vector<std::future<std::string>> asked;
    for (int i = 0; i < 2; ++i) {
        asked.push_back(
            std::async(std::launch::async, [&] { return test::exchange(*port, kGet); }));
    }
    for (auto& reply : asked) EXPECT_TRUE(reply.get().starts_with("HTTP/1.1 200 OK"));
    EXPECT_EQ(listener.refused_connections(), 0u);
    // The second may find the first's place free by then.
    EXPECT_GE(listener.displaced_connections(), 1u);
    for (int fd : fresh) close(fd);
}

// Connections waiting in the kernel's queue of the listening socket on
// 127.0.0.1:`port`, not yet accepted (for a listening socket the system shows
// that queue's length where other sockets show unread bytes).
int accept_queue(uint16_t port) {
    std::istringstream table(test::read_small_file("/proc/self/net/tcp"));
    const std::string local = fmt::format("0100007F:{:04X}", port);
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local_address, remote, state, queues;
        fields >> slot >> local_address >> remote >> state >> queues;
        if (local_address != local || state != "0A") continue;
        return static_cast<int>(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return -1;
}

TEST(NetListener, QueueingAtTheCapServesWaitingClientsOnceAPlaceFreesButNotLateOnes) {
    struct Case {
        const char* name;
        std::chrono::milliseconds head_timeout;
        bool late;  // the waiting clients are kept past the head timeout
    };
    for (const Case& c : {Case{"served once a place frees", 1h, false},
                          Case{"waited past the head timeout", 100ms, true}}) {
        SCOPED_TRACE(c.name);
        ListenerOptions options = named(2);
        options.thread_name = "quorvel-test-q";
        options.connection_thread_name = "quorvel-test-qc";
        options.queue_at_cap = true;
        options.head_timeout = c.head_timeout;
        // The held ones never count as slow: only their ends free a place.
        options.slow_after = 1h;
        Listener listener(options);
        auto port = listener.bind(0);
        ASSERT_TRUE(port.has_value());
        Gate gate;
        ASSERT_TRUE(
            listener
                .start([&](Connection& conn) {
                    gate.hold(conn);
                    (void)conn.write_all(format_reply({200, {{"Connection", "close"}}, "served"}));
                })
                .has_value());
        int a = connect_to(*port);
        int b = connect_to(*port);
        ASSERT_TRUE(wait_for([&] { return gate.held() == 2; }));

        // Every place is taken: the next clients wait in the kernel's queue,
        // neither refused nor given threads of ours.
        constexpr int kWaiting = 8;
        std::vector<int> waiting;
        for (int i = 0; i < kWaiting; ++i) {
            waiting.push_back(connect_to(*port));
            EXPECT_TRUE(send_text(waiting.back(), kGet));
        }
        EXPECT_TRUE(wait_for([&] { return accept_queue(*port) == kWaiting; }))
            << accept_queue(*port);
        // The two serving, and one or two waiting for a place.
        EXPECT_LE(
            threads_named(options.thread_name) + threads_named(options.connection_thread_name), 4);
        EXPECT_EQ(listener.refused_connections(), 0u);
        EXPECT_EQ(listener.active_connections(), 2u);
        if (c.late) std::this_thread::sleep_for(c.head_timeout * 3);

        // The held ones end; their places go to the clients waiting, in turn,
        // unless those have waited too long.
        gate.open();
        for (int fd : waiting) {
            std::string reply = read_reply(fd);
            if (c.late) {
                EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << reply;
            } else {
                EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
                EXPECT_TRUE(reply.ends_with("\r\n\r\nserved")) << reply;
            }
            close(fd);
        }
        for (int fd : {a, b}) {
            EXPECT_TRUE(read_reply(fd).ends_with("\r\n\r\nserved"));
            close(fd);
        }
        EXPECT_EQ(listener.refused_connections(), static_cast<uint64_t>(c.late ? kWaiting : 0));
        EXPECT_EQ(listener.late_connections(), static_cast<uint64_t>(c.late ? kWaiting : 0));
        EXPECT_TRUE(wait_for([&] { return listener.active_connections() == 0; }));
    }
}

TEST(NetListener, AHeadMustComeWithinTheHeadTimeoutThoughTheRequestMayTakeLonger) {
    ListenerOptions options = named();
    options.head_timeout = 300ms;
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(listener.start(body_or_error).has_value());
    // A byte every 20 ms: each comes in time, the head as a whole does not.
    int fd = connect_to(*port);
    const std::string slow = "GET / HTTP/1.1\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n";
    size_t sent = 0;
    EXPECT_EQ(test::drip_request(fd, slow, sent), "error: the request did not arrive in time");
    EXPECT_LT(sent, slow.size());
    close(fd);
    // Once the head has come, the body has the request's own deadline.
    fd = connect_to(*port);
    send_text(fd, "POST / HTTP/1.1\r\nContent-Length: 30\r\n\r\n");
    std::string body(30, 'b');
    std::string reply = test::drip_request(fd, body, sent);
    if (reply.empty()) reply = read_reply(fd);  // the answer may come after the last byte's wait
    EXPECT_EQ(reply, "body " + body);
    close(fd);
}

TEST(NetListener, ABodyMustComeWithinTheBodyTimeoutOfItsHead) {
    ListenerOptions options = named();
    options.head_timeout = 300ms;
    options.body_timeout = 300ms;
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(listener.start(body_or_error).has_value());
    // Its head comes at once, the body a byte every 20 ms: each byte in time,
    // the body as a whole not.
    int fd = connect_to(*port);
    send_text(fd, "POST / HTTP/1.1\r\nContent-Length: 200\r\n\r\n");
    std::string body(200, 'b');
    size_t sent = 0;
    EXPECT_EQ(test::drip_request(fd, body, sent), "error: the request did not arrive in time");
    EXPECT_LT(sent, body.size());
    close(fd);
    // A body that comes at once is read whole.
    EXPECT_EQ(test::exchange(*port, "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"), "body abc");
}

TEST(NetListener, StreamsHoldPlacesOfTheirOwn) {
    ListenerOptions options = named(2);
    options.max_streams = 2;
    Listener listener(options);
    auto port = listener.bind(0);
    ASSERT_TRUE(port.has_value());
    Gate gate;
    ASSERT_TRUE(listener
                    .start([&](Connection& conn) {
                        auto read = read_request(conn, {}, std::chrono::steady_clock::now() + 5s);
                        if (!read || read->request.path != "/stream") return echo_reply(conn, read);
                        if (!conn.take_stream_place()) {
                            (void)conn.write_all("no place");
                            return;
                        }
                        (void)conn.write_all("streaming");
                        gate.hold(conn);
                    })
                    .has_value());
    const std::string kStream = "GET /stream HTTP/1.1\r\n\r\n";
    std::vector<int> streams;
    for (int i = 0; i < 2; ++i) {
        streams.push_back(connect_to(*port));
        send_text(streams.back(), kStream);
        EXPECT_EQ(read_reply(streams.back(), "streaming"), "streaming");
    }
    EXPECT_EQ(listener.open_streams(), 2u);
    // Both ordinary places are still free, for request after request.
    int held = connect_to(*port);
    ASSERT_TRUE(wait_for([&] { return listener.active_connections() == 1; }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(test::exchange(*port, kGet).starts_with("HTTP/1.1 200 OK")) << i;
    }
    close(held);
    // A stream beyond their own cap is turned away by the handler.
    EXPECT_EQ(test::exchange(*port, kStream), "no place");
    EXPECT_EQ(listener.refused_connections(), 0u);
    gate.open();
    for (int fd : streams) close(fd);
    EXPECT_TRUE(wait_for([&] { return listener.open_streams() == 0; }));
}

}  // namespace
}  // namespace quorvel::net
