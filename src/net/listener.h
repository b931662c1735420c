// A TCP listener on 127.0.0.1 that serves each connection on a worker thread
// of its own for as long as it is served. Workers are kept for the next
// connection rather than started and joined for each one.
//
// Several workers accept at once: every worker not serving waits on the one
// socket itself, in an epoll set of its own that holds the socket with
// EPOLLEXCLUSIVE, so the kernel wakes one waiting worker per connection and
// that worker serves it: no hand-over between threads, and no herd woken for
// one client. The kernel wakes the waiting worker whose set is oldest, so a
// few warm workers take most connections and the others, left waiting, end
// after `idle_worker_keep`. A worker taking a connection when no other waits starts
// one, so someone always waits on the socket (to answer 503 at the cap too).
// One socket rather than SO_REUSEPORT ones: the kernel would queue a connection
// on a socket whose workers are all busy while others idle, and any process of
// the same user could join the port and take our connections.
//
// Bounded so that a misbehaving or hostile local client cannot take the
// process down: at most `max_connections` served at once (the next one is
// answered 503 and closed at once by a worker waiting for connections, or,
// with `queue_at_cap`, waits in the kernel's listen queue; see below), a
// pause that grows from 100 ms to 1 s while accept fails for want of descriptors or memory (the
// pending connection keeps the socket readable, so retrying at once would spin a core), socket read
// and write timeouts on every connection, and one overall deadline for reading a request.
//
// Slow clients cannot starve the others. Where the handlers say how far a request
// has come (read_request does), each connection has `head_timeout` to send its
// head and then, where set, `body_timeout` to send its body, and one still sending
// either `slow_after` the accept (or its head) counts as slow: it keeps its place only
// while nobody else needs it. A new connection that finds every place taken takes
// the place of the slow one accepted first, whose socket is shut down (its
// handler's reads end at once); when none is slow yet but some are still sending,
// it waits up to `room_wait` for one to turn slow, so clients that all came back
// at once cannot hold every place in the moment before they count as slow. So a
// few hundred clients sending a byte a second hold places only until real
// requests come, and are answered 503 only when every place is taken by requests
// that did arrive. Streams a handler keeps open (events) move to places of their
// own, so they never take the places ordinary requests need.
//
// With `queue_at_cap`, a client over the cap is not refused: while every place
// is taken (and none can be given up) the workers stop accepting, so new
// connections wait in the kernel's listen queue with no thread of ours, as they
// would behind a busy server. A worker accepts only once it has kept a place
// for the connection (a free one or a slow one's), so those it accepts are not
// refused for want of one; places free, and slow connections give way, as above.
// One that waited in the queue past `head_timeout` is answered 503 as it is
// accepted: its client has likely given up, and serving it late would hold a
// place from one still waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "net/http_request.h"
#include "platform/socket.h"
#include "platform/wake_event.h"

namespace quorvel::net {

struct ListenerOptions {
    // Thread names, of the workers waiting for connections and of those
    // serving one; Linux keeps the first 15 characters.
    std::string thread_name = "quorvel-http";
    std::string connection_thread_name = "quorvel-http-c";
    size_t max_connections = 64;
    // Per socket operation; zero for none.
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{5000};
    // Connections the kernel queues before accept: a burst of clients must not
    // wait out SYN retries (a second and more) behind a short queue.
    int backlog = platform::kMaxListenBacklog;
    // A worker left waiting this long ends, but for the last one on the
    // socket; connections start more as they need them.
    std::chrono::milliseconds idle_worker_keep{30000};
    // The pause after accept fails for want of resources, doubling up to the most.
    std::chrono::milliseconds first_backoff{100};
    std::chrono::milliseconds max_backoff{1000};
    // From the accept, the time a connection has to send its whole request
    // head; zero where the handlers never say when it has come (they do through
    // Connection::wait_for_request, head_received and request_received). Then
    // no connection is cut off or gives its place up for being slow.
    std::chrono::milliseconds head_timeout{0};
    // From the head, the time it has to send its body; zero for none (the
    // handler's own deadline still holds), and then a body on its way never
    // counts as slow either.
    std::chrono::milliseconds body_timeout{0};
    // A connection still sending its head this long after the accept, or its
    // body this long after its head, counts as slow. Not at once: a client's
    // head often arrives just after its connect, and its body just after that.
    std::chrono::milliseconds slow_after{200};
    // At the cap, how long a new connection waits for one still sending its
    // request to count as slow before it is answered 503.
    std::chrono::milliseconds room_wait{500};
    // At the cap, stop accepting (new connections wait in the listen queue)
    // rather than answer 503; those that waited past `head_timeout` are
    // answered 503 as they are accepted. Meant with a head timeout.
    bool queue_at_cap = false;
    // Connections a handler keeps open as streams (Connection::take_stream_place)
    // count against this instead of `max_connections`.
    size_t max_streams = 0;
};

class Listener;
// The listener's record of one served connection.
struct ConnectionSlot;

// One accepted connection, owned by the listener: it closes the socket after
// the handler returns.
class Connection {
  public:
    int fd() const { return fd_; }
    // "127.0.0.1:54321"
    const std::string& peer() const { return peer_; }

    // Reads what has arrived, waiting up to the read timeout: the byte count,
    // 0 once the peer has closed. A timeout is an error, and so is the end of
    // a connection that gave its place to a newer one.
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

    // For handlers reading a request. Waits up to `deadline` for more bytes (or
    // the peer's close): false when none came in time. Until request_received(),
    // the wait ends at the head's (then the body's) timeout as well, and past
    // `slow_after` the connection counts as slow (see ListenerOptions).
    Result<bool> wait_for_request(std::chrono::steady_clock::time_point deadline);
    // The request's head has all come: its body, if one is still to come, has
    // the body timeout and (where there is one) may count as slow in its turn.
    // An error when the connection has given its place to a newer one already.
    Result<void> head_received();
    // The whole request has come (or is refused whole, or answered as read so
    // far): the connection is no longer slow and has no deadline of the
    // listener's. An error when it has given its place to a newer one already.
    Result<void> request_received();
    // Moves the connection from the ordinary places to the streams' own
    // (`max_streams`), for a handler that keeps it open; false when those are
    // all taken or the connection has given its place up.
    bool take_stream_place();

  private:
    friend class Listener;
    Connection(int fd, std::string peer, Listener& listener, ConnectionSlot& slot);

    int fd_;
    std::string peer_;
    const std::atomic<bool>& stopping_;
    Listener& listener_;
    ConnectionSlot& slot_;
    enum class Phase { Head, Body, Done };
    Phase phase_ = Phase::Head;
    bool counted_slow_ = false;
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
    // Connections holding ordinary places (those counted as slow among
    // them), and streams holding their own.
    size_t active_connections() const;
    size_t slow_connections() const;
    size_t open_streams() const;
    // Failed accept calls and connections refused at the cap, since the start.
    uint64_t accept_failures() const { return accept_failures_.load(); }
    uint64_t refused_connections() const { return refused_.load(); }
    // Of those refused, the ones that had waited in the listen queue past the
    // head timeout (with `queue_at_cap`).
    uint64_t late_connections() const { return late_.load(); }
    // Slow connections that gave their place to a newer one, since the start.
    uint64_t displaced_connections() const { return displaced_total_.load(); }

  private:
    friend class Connection;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    enum class Wait { Ready, Quiet, Stop };
    enum class Role { None, Waiting, Serving };

    // Under mu_: starts a worker waiting on the socket, after moving the
    // workers that have ended to `finished` (joined outside the lock); false
    // when no thread could be started.
    bool spawn(std::vector<Worker>& finished);
    // `waiter`: the worker's own wait on the socket and the stop event.
    void work(platform::AcceptWait& waiter);
    // One accept on the non-blocking socket, without waiting: the connection
    // (and its `peer`), or -1 with errno set.
    int accept_now(std::string& peer);
    // Counts a failed accept; the pause before the next try (zero for none).
    std::chrono::milliseconds accept_failed(int error);
    // Waits for a connection (or stop) up to `timeout_ms`.
    Wait wait_for_connection(platform::AcceptWait& waiter, int timeout_ms);
    // Under `lock` (of mu_), by a waiting worker that took the connection in
    // `slot`: counts it as open and sees that another worker waits on the
    // socket; false (the connection refused) at the cap.
    bool admit(ConnectionSlot& slot, std::vector<Worker>& finished,
               std::unique_lock<std::mutex>& lock);
    // Under mu_, at the cap: the slow connection accepted first gives its
    // place up.
    bool can_make_room() const;
    void make_room();
    // Under `lock`, at the cap with none slow: waits in turn, up to
    // `room_wait`, for a place or a slow connection while some connection is
    // still sending its request; false when neither came.
    bool wait_for_room(std::vector<Worker>& finished, std::unique_lock<std::mutex>& lock);
    bool room_now() const;
    // Under mu_: places a new connection could take now, the slow
    // connections' that may give theirs up among them.
    size_t places_free() const;
    // With `queue_at_cap`, before accepting: waits while no place is left
    // beyond those kept for other workers accepting, then keeps one; false
    // once stopping.
    bool keep_place();
    // Under mu_: a place kept by keep_place() and not taken.
    void give_place_back();
    // Under mu_: the slot's request has all come, or it no longer holds an
    // ordinary place.
    void stop_reading(ConnectionSlot& slot);
    // Under mu_, once its handler has returned: what `slot` held is free.
    void release(ConnectionSlot& slot);
    void refuse(int fd);
    void serve(ConnectionSlot& slot, const std::string& peer);
    // For Connection, under mu_ inside.
    Result<void> count_as_slow(ConnectionSlot& slot);
    Result<void> head_received(ConnectionSlot& slot, bool was_slow);
    Result<void> request_received(ConnectionSlot& slot, bool was_slow);
    bool take_stream_place(ConnectionSlot& slot);
    // Sleeps up to `pause`; false when woken by stop().
    bool pause(std::chrono::milliseconds pause);
    void name_role(Role& current, Role wanted) const;

    ListenerOptions options_;
    Handler handler_;
    UniqueFd listen_fd_;
    // Signalled by stop(); wakes every waiting worker.
    platform::WakeEvent stop_event_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> accept_failures_{0};
    std::atomic<uint64_t> refused_{0};
    std::atomic<uint64_t> displaced_total_{0};
    std::atomic<uint64_t> late_{0};
    bool started_ = false;
    std::mutex stop_mu_;
    bool stopped_ = false;
    // The pause after a failed accept (under mu_).
    std::chrono::milliseconds backoff_{0};
    mutable std::mutex mu_;
    // Ordinary places held, streams open, and connections that gave their
    // place up whose handlers have not yet returned.
    size_t active_ = 0;
    size_t streams_ = 0;
    size_t displaced_ = 0;
    bool at_cap_ = false;
    bool late_logged_ = false;  // since at_cap_ was last set
    // Places kept by workers about to accept (with `queue_at_cap`).
    size_t accepting_ = 0;
    bool giving_way_ = false;  // slow connections are being displaced (logged once)
    std::set<int> open_fds_;
    // The slow connections, by the order they were accepted in.
    uint64_t accepted_ = 0;
    std::map<uint64_t, ConnectionSlot*> slow_;
    // Connections holding ordinary places whose requests are still coming
    // (the slow ones among them).
    size_t reading_ = 0;
    // New connections waiting at the cap for room, first come first served;
    // signalled when a place frees, a connection turns slow or a request has come.
    std::deque<uint64_t> room_queue_;
    uint64_t room_tickets_ = 0;
    std::condition_variable room_cv_;
    // Workers not serving a connection: waiting on the socket, or pausing
    // after a failed accept.
    size_t waiting_ = 0;
    std::vector<Worker> workers_;
};

// Reads one request from `conn` under one overall `deadline` (and the
// listener's head and body timeouts): every wait is for the time left, so a
// client sending a byte at a time cannot keep the connection past it. The
// request, or a refusal with its status; an error when a deadline passes, the
// peer closes first, the connection gave its place up or the socket fails.
Result<ParsedRequest> read_request(Connection& conn, const RequestLimits& limits,
                                   std::chrono::steady_clock::time_point deadline);

}  // namespace quorvel::net
