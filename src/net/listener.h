// A TCP listener on 127.0.0.1 that serves each connection on a worker thread
// of its own for as long as it is served. Workers are kept for the next
// connection rather than started and joined for each one.
//
// The workers take turns at accepting (leader and followers): one of them
// waits for the next connection, hands the waiting over to an idle worker
// (or a new one, under the cap) as soon as it has one, and serves it itself,
// so a request costs no hand-over between threads. A worker done with its
// connection takes the waiting back, so one client after another is served
// by the same warm thread.
//
// Bounded so that a misbehaving or hostile local client cannot take the
// process down: at most `max_connections` served at once (the next one is
// answered 503 and closed at once by the worker waiting for connections), a
// pause that grows from 100 ms to 1 s while accept fails for want of descriptors or memory (the
// pending connection keeps the socket readable, so retrying at once would spin a core), socket read
// and write timeouts on every connection, and one overall deadline for reading a request.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "net/http_request.h"

namespace quorvel::net {

struct ListenerOptions {
    // Thread names, of the worker waiting for connections and of those
    // serving one; Linux keeps the first 15 characters.
    std::string thread_name = "quorvel-http";
    std::string connection_thread_name = "quorvel-http-c";
    size_t max_connections = 64;
    // Per socket operation; zero for none.
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{5000};
    // Connections the kernel queues before accept: a burst of clients must not
    // wait out SYN retries (a second and more) behind a short queue.
    int backlog = SOMAXCONN;
    // A worker left without a connection this long ends; the next connection
    // starts another.
    std::chrono::milliseconds idle_worker_keep{30000};
    // The pause after accept fails for want of resources, doubling up to the most.
    std::chrono::milliseconds first_backoff{100};
    std::chrono::milliseconds max_backoff{1000};
};

// One accepted connection, owned by the listener: it closes the socket after
// the handler returns.
class Connection {
  public:
    Connection(int fd, std::string peer, const std::atomic<bool>& stopping)
        : fd_(fd), peer_(std::move(peer)), stopping_(stopping) {}

    int fd() const { return fd_; }
    // "127.0.0.1:54321"
    const std::string& peer() const { return peer_; }

    // Reads what has arrived, waiting up to the read timeout: the byte count,
    // 0 once the peer has closed. A timeout is an error.
    Result<size_t> read_some(char* buffer, size_t size);
    Result<void> write_all(std::string_view data);
    // The parts one after another, as one write where the socket takes them:
    // a head and a body kept elsewhere go out without being joined first.
    Result<void> write_all(std::initializer_list<std::string_view> parts);
    // Replaces the socket's read and write timeouts; zero removes one.
    void set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
    // Waits up to `timeout` for bytes or the peer's close; false when neither came.
    Result<bool> wait_readable(std::chrono::milliseconds timeout);
    // True once the peer has closed its end or reset the connection, without
    // waiting and without reading: a handler that only writes (an event
    // stream) learns at once that its client has gone. Bytes the peer sent
    // and is still there for are no close.
    bool peer_closed() const;
    // True once the listener stops: handlers that wait for anything but the
    // socket (an event stream, say) end then.
    bool stopping() const { return stopping_.load(); }

  private:
    int fd_;
    std::string peer_;
    const std::atomic<bool>& stopping_;
};

class Listener {
  public:
    using Handler = std::function<void(Connection&)>;

    explicit Listener(ListenerOptions options = {});
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds 127.0.0.1:`port` (0: any free port) and listens; the bound port,
    // or the system's error alone (callers name the address they tried).
    // After a failure the listener can try another port.
    Result<uint16_t> bind(uint16_t port);
    // Starts the first worker, which waits for connections; each connection's
    // `handler` runs on a worker.
    Result<void> start(Handler handler);
    // Stops accepting, shuts down the open connections' sockets (their reads
    // and writes fail at once) and joins every thread. Idempotent; never call
    // it from a handler.
    void stop();

    uint16_t port() const { return port_; }
    size_t active_connections() const;
    // Failed accept calls and connections refused at the cap, since the start.
    uint64_t accept_failures() const { return accept_failures_.load(); }
    uint64_t refused_connections() const { return refused_.load(); }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    enum class Wait { Ready, Quiet, Stop };
    enum class Role { None, Waiting, Serving };

    // Starts a worker with id `id` (under mu_); false when no thread could be started.
    bool spawn(uint64_t id);
    void work(uint64_t id);
    // One accept on the non-blocking socket, without waiting: the connection
    // (and its `peer`), or -1 with errno set.
    int accept_now(std::string& peer);
    // Counts a failed accept; the pause before the next try (zero for none).
    std::chrono::milliseconds accept_failed(int error);
    // Waits for a connection (or stop) up to `timeout`, -1 for no limit.
    Wait wait_for_connection(int timeout_ms);
    // Under mu_, by the worker whose turn it is: counts `fd` as open and
    // passes the turn on; false (the connection refused) at the cap. Workers
    // that have ended go to `finished`, to be joined outside the lock.
    bool admit(int fd, std::vector<Worker>& finished);
    void refuse(int fd);
    void serve(int fd, const std::string& peer);
    // Sleeps up to `pause`; false when woken by stop().
    bool pause(std::chrono::milliseconds pause);
    void name_role(Role& current, Role wanted) const;

    ListenerOptions options_;
    Handler handler_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> accept_failures_{0};
    std::atomic<uint64_t> refused_{0};
    bool started_ = false;
    std::mutex stop_mu_;
    bool stopped_ = false;
    // The pause after a failed accept (under mu_).
    std::chrono::milliseconds backoff_{0};
    mutable std::mutex mu_;
    size_t active_ = 0;
    bool at_cap_ = false;
    std::set<int> open_fds_;
    // The worker whose turn it is to accept (0: the next to look takes it),
    // the idle workers and those still waiting on the socket after a worker
    // done with its connection took their turn (they step back when they wake).
    uint64_t leader_ = 0;
    // The worker asleep on the socket, if any.
    uint64_t accepting_ = 0;
    uint64_t next_id_ = 0;
    size_t idle_ = 0;
    size_t deposed_ = 0;
    std::condition_variable work_cv_;
    std::vector<Worker> workers_;
};

// Reads one request from `conn` under one overall `deadline`: every wait is for
// the time left, so a client sending a byte at a time cannot keep the
// connection past it. The request, or a refusal with its status; an error when
// the deadline passes, the peer closes first or the socket fails.
Result<ParsedRequest> read_request(Connection& conn, const RequestLimits& limits,
                                   std::chrono::steady_clock::time_point deadline);

}  // namespace quorvel::net
