#include "net/listener.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/periodic_thread.h"
#include "common/unique_fd.h"
#include "net/http_reply.h"
#include "platform/socket.h"

namespace quorvel::net {

namespace {

constexpr size_t kReadChunk = 8192;

std::shared_ptr<spdlog::logger> logger() {
    return log::get("net");
}

// Failures that leave the pending connection queued: retrying at once would
// only fail again, as fast as the loop can turn.
bool is_resource_shortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Failures of one connection that came and went, or a signal: the next accept may work.
bool is_transient(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED ||
           error == EPROTO || error == EPERM;
}

}  // namespace

struct ConnectionSlot {
    enum class Place { Held, Slow, Stream, GaveWay };

    int fd = -1;
    uint64_t order = 0;  // in the order of the accepts
    // The head's deadline, then the body's; and when the connection counts as
    // slow if its request has not come. Its handler's alone.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point slow_from = std::chrono::steady_clock::time_point::max();
    // Under the listener's mutex; only Slow connections are looked at by other threads.
    Place place = Place::Held;
    bool reading = false;  // counted in reading_
    // Set before the socket is shut down, so its handler tells why its reads end.
    std::atomic<bool> gave_way{false};
};

Connection::Connection(int fd, std::string peer, Listener& listener, ConnectionSlot& slot)
    : fd_(fd),
      peer_(std::move(peer)),
      stopping_(listener.stopping_),
      listener_(listener),
      slot_(slot) {}

Result<size_t> Connection::read_some(char* buffer, size_t size) {
    QV_TRY(size_t n, platform::receive_some(fd_, buffer, size));
    if (n == 0 && slot_.gave_way.load()) {
        return AppError::io("the connection gave its place to a newer one");
    }
    return n;
}

void Connection::set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    platform::set_socket_timeouts(fd_, read, write);
}

Result<void> Connection::write_all(std::string_view data) {
    return platform::send_all(fd_, data);
}

Result<void> Connection::write_all(std::initializer_list<std::string_view> parts) {
    return platform::send_all(fd_, parts);
}

Result<bool> Connection::wait_readable(std::chrono::milliseconds timeout) {
    return platform::wait_readable(fd_, timeout);
}

bool Connection::peer_closed() const {
    return platform::peer_closed(fd_);
}

Result<bool> Connection::wait_for_request(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    if (phase_ != Phase::Done) deadline = std::min(deadline, slot_.deadline);
    while (true) {
        auto now = Clock::now();
        if (now >= deadline) return false;
        // Counted as slow only once nothing more has come: a handler that
        // started late must not count a request waiting in the socket against it.
        bool may_count = phase_ != Phase::Done && !counted_slow_;
        auto until = may_count ? std::min(deadline, slot_.slow_from) : deadline;
        QV_TRY(bool readable,
               wait_readable(std::chrono::ceil<std::chrono::milliseconds>(until - now)));
        if (readable) return true;
        if (may_count && Clock::now() >= slot_.slow_from) {
            QV_CHECK(listener_.count_as_slow(slot_));
            counted_slow_ = true;
        }
    }
}

Result<void> Connection::head_received() {
    if (phase_ != Phase::Head) return {};
    phase_ = Phase::Body;
    return listener_.head_received(slot_, std::exchange(counted_slow_, false));
}

Result<void> Connection::request_received() {
    if (phase_ == Phase::Done) return {};
    phase_ = Phase::Done;
    return listener_.request_received(slot_, std::exchange(counted_slow_, false));
}

bool Connection::take_stream_place() {
    return listener_.take_stream_place(slot_);
}

Listener::Listener(ListenerOptions options) : options_(std::move(options)) {}

Listener::~Listener() {
    stop();
}

Result<uint16_t> Listener::bind(uint16_t port) {
    if (listen_fd_.valid()) return AppError::invalid("the listener is bound already");
    QV_TRY(platform::ListeningSocket socket, platform::listen_on_loopback(port, options_.backlog));
    listen_fd_ = std::move(socket.fd);
    port_ = socket.port;
    return port_;
}

Result<void> Listener::start(Handler handler) {
    if (!listen_fd_.valid()) return AppError::invalid("the listener is not bound");
    if (started_ || stopping_) return AppError::invalid("the listener was started");
    // Accepted sockets inherit these, so each connection costs no calls for them.
    platform::set_socket_timeouts(listen_fd_.get(), options_.read_timeout, options_.write_timeout);
    // Workers try to accept before they wait, and never block in accept.
    QV_CHECK(platform::set_nonblocking(listen_fd_.get()));
    if (!stop_event_.valid()) return AppError::io("no stop event for the accept threads");
    handler_ = std::move(handler);
    std::vector<Worker> none;
    std::lock_guard lock(mu_);
    if (!spawn(none)) return AppError::io("cannot start the accept thread");
    started_ = true;
    return {};
}

void Listener::stop() {
    std::lock_guard stop_lock(stop_mu_);
    if (stopped_) return;
    stopped_ = true;
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        room_cv_.notify_all();
        // Wakes handlers blocked on their sockets; each closes its own afterwards.
        for (int fd : open_fds_) platform::shutdown_socket(fd);
        // No worker starts another once stopping_ is set under the lock.
        workers.swap(workers_);
    }
    // Stays signalled, so it wakes every waiting worker's set.
    stop_event_.signal();
    for (Worker& w : workers) w.thread.join();
    listen_fd_.reset();
}

size_t Listener::active_connections() const {
    std::lock_guard lock(mu_);
    return active_;
}

size_t Listener::slow_connections() const {
    std::lock_guard lock(mu_);
    return slow_.size();
}

size_t Listener::open_streams() const {
    std::lock_guard lock(mu_);
    return streams_;
}

Result<void> Listener::count_as_slow(ConnectionSlot& slot) {
    std::lock_guard lock(mu_);
    if (slot.place == ConnectionSlot::Place::GaveWay) {
        return AppError::io("the connection gave its place to a newer one");
    }
    if (slot.place == ConnectionSlot::Place::Held) {
        slot.place = ConnectionSlot::Place::Slow;
        slow_.emplace(slot.order, &slot);
        room_cv_.notify_all();
    }
    return {};
}

Result<void> Listener::head_received(ConnectionSlot& slot, bool was_slow) {
    using Clock = std::chrono::steady_clock;
    // A body is timed, and may count as slow, only with a timeout of its own.
    const bool timed = options_.head_timeout.count() > 0 && options_.body_timeout.count() > 0;
    auto now = Clock::now();
    slot.deadline = timed ? now + options_.body_timeout : Clock::time_point::max();
    slot.slow_from = timed ? now + options_.slow_after : Clock::time_point::max();
    // Only a connection counted as slow, or waited for, is known to the other threads.
    if (!was_slow && timed) return {};
    std::lock_guard lock(mu_);
    if (slot.place == ConnectionSlot::Place::GaveWay) {
        return AppError::io("the connection gave its place to a newer one");
    }
    if (slot.place == ConnectionSlot::Place::Slow) {
        slow_.erase(slot.order);
        slot.place = ConnectionSlot::Place::Held;
    }
    if (!timed) stop_reading(slot);
    return {};
}

Result<void> Listener::request_received(ConnectionSlot& slot, bool was_slow) {
    slot.deadline = std::chrono::steady_clock::time_point::max();
    slot.slow_from = std::chrono::steady_clock::time_point::max();
    std::lock_guard lock(mu_);
    if (slot.place == ConnectionSlot::Place::GaveWay) {
        return AppError::io("the connection gave its place to a newer one");
    }
    if (was_slow && slot.place == ConnectionSlot::Place::Slow) {
        slow_.erase(slot.order);
        slot.place = ConnectionSlot::Place::Held;
    }
    stop_reading(slot);
    return {};
}

void Listener::stop_reading(ConnectionSlot& slot) {
    if (!slot.reading) return;
    slot.reading = false;
    --reading_;
    // One fewer that may turn slow: a connection waiting for room may give up.
    room_cv_.notify_all();
}

bool Listener::take_stream_place(ConnectionSlot& slot) {
    std::lock_guard lock(mu_);
    using Place = ConnectionSlot::Place;
    if (slot.place == Place::Stream) return true;
    if (slot.place == Place::GaveWay || streams_ >= options_.max_streams) return false;
    if (slot.place == Place::Slow) slow_.erase(slot.order);
    stop_reading(slot);
    slot.place = Place::Stream;
    --active_;
    ++streams_;
    room_cv_.notify_all();
    return true;
}

bool Listener::room_now() const {
    return active_ < options_.max_connections || can_make_room();
}

size_t Listener::places_free() const {
    const size_t cap = options_.max_connections;
    size_t free = active_ < cap ? cap - active_ : 0;
    if (displaced_ < cap) free += std::min(slow_.size(), cap - displaced_);
    return free;
}

bool Listener::keep_place() {
    std::unique_lock lock(mu_);
    // Those waiting for room with a connection in hand come first.
    auto room = [this] { return places_free() > accepting_ + room_queue_.size(); };
    if (!room()) {
        // Not when the places left are only kept by other workers for a moment.
        if (!at_cap_ && places_free() == 0) {
            logger()->warn(
                "{} connections are open on port {}; new ones wait in the queue until a place "
                "frees",
                active_, port_);
            late_logged_ = false;
            at_cap_ = true;
        }
        // Woken when a place frees, a connection turns slow, or on stop.
        room_cv_.wait(lock, [&] { return stopping_.load() || room(); });
    }
    if (stopping_) return false;
    ++accepting_;
    return true;
}

void Listener::give_place_back() {
    --accepting_;
    room_cv_.notify_all();
}

bool Listener::can_make_room() const {
    // Each one displaced still has a thread until its handler returns; never
    // more of those than places, however fast clients come and go.
    return !slow_.empty() && displaced_ < options_.max_connections;
}

void Listener::make_room() {
    auto oldest = slow_.begin();
    ConnectionSlot& slot = *oldest->second;
    slow_.erase(oldest);
    stop_reading(slot);
    slot.place = ConnectionSlot::Place::GaveWay;
    slot.gave_way = true;
    --active_;
    ++displaced_;
    ++displaced_total_;
    // Its handler's waits and reads end at once; the close stays its worker's.
    platform::shutdown_socket(slot.fd);
    if (!giving_way_) {
        logger()->warn(
            "every place on port {} is taken; connections slow to send their request give "
            "their places to new ones",
            port_);
    }
    giving_way_ = true;
}

void Listener::release(ConnectionSlot& slot) {
    using Place = ConnectionSlot::Place;
    switch (slot.place) {
        case Place::Stream:
            --streams_;
            break;
        case Place::GaveWay:
            --displaced_;
            break;
        case Place::Slow:
            slow_.erase(slot.order);
            --active_;
            break;
        case Place::Held:
            --active_;
            break;
    }
    stop_reading(slot);
    if (slow_.empty()) giving_way_ = false;
    room_cv_.notify_all();
}

bool Listener::wait_for_room(std::vector<Worker>& finished, std::unique_lock<std::mutex>& lock) {
    // Queueing at the cap, a connection whose kept place went (its slow
    // holder's request came meanwhile) waits for the next as if still queued.
    const bool patient = options_.queue_at_cap;
    auto some_may_turn_slow = [this, patient] { return patient || reading_ > slow_.size(); };
    if (options_.head_timeout.count() <= 0 || room_queue_.size() >= options_.max_connections) {
        return false;
    }
    if (!room_now() && !some_may_turn_slow()) return false;
    // Someone else waits on the socket meanwhile.
    if (waiting_ == 1 && !spawn(finished)) return false;
    --waiting_;
    const uint64_t ticket = ++room_tickets_;
    room_queue_.push_back(ticket);
    const auto until =
        std::chrono::steady_clock::now() + (patient ? options_.head_timeout : options_.room_wait);
    bool room = false;
    while (!stopping_) {
        bool first = room_queue_.front() == ticket;
        if (first && room_now()) {
            room = true;
            break;
        }
        if (first && !some_may_turn_slow()) break;
        if (room_cv_.wait_until(lock, until) == std::cv_status::timeout) {
            room = !stopping_ && room_queue_.front() == ticket && room_now();
            break;
        }
    }
    room_queue_.erase(std::find(room_queue_.begin(), room_queue_.end(), ticket));
    ++waiting_;
    room_cv_.notify_all();  // the next in line
    return room;
}

bool Listener::pause(std::chrono::milliseconds pause) {
    bool woken = stop_event_.wait(pause);
    return !(woken || stopping_);
}

void Listener::name_role(Role& current, Role wanted) const {
    if (current == wanted) return;
    current = wanted;
    name_this_thread(wanted == Role::Waiting ? options_.thread_name
                                             : options_.connection_thread_name);
}

bool Listener::spawn(std::vector<Worker>& finished) {
    // A set of its own: one connection wakes one waiting worker, where a
    // shared wait would wake them all. The stop event is in every set.
    auto waiter = platform::AcceptWait::create(listen_fd_.get(), stop_event_.fd());
    if (!waiter) {
        logger()->warn("cannot start a connection thread: {}", waiter.error().message());
        return false;
    }
    auto split = std::partition(workers_.begin(), workers_.end(),
                                [](const Worker& w) { return !w.done->load(); });
    std::move(split, workers_.end(), std::back_inserter(finished));
    workers_.erase(split, workers_.end());
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        workers_.reserve(workers_.size() + 1);  // no throw between starting and keeping it
        std::thread t([this, done, waiter = std::move(*waiter)]() mutable {
            work(waiter);
            done->store(true);
        });
        workers_.push_back({std::move(t), std::move(done)});
    } catch (const std::exception& e) {
        logger()->warn("cannot start a connection thread: {}", e.what());
        return false;
    }
    ++waiting_;
    return true;
}

Listener::Wait Listener::wait_for_connection(platform::AcceptWait& waiter, int timeout_ms) {
    auto woken = waiter.wait(timeout_ms);
    if (stopping_) return Wait::Stop;
    if (!woken) {
        logger()->error("waiting for connections failed: {}", woken.error().message());
        return pause(options_.max_backoff) ? Wait::Ready : Wait::Stop;
    }
    switch (*woken) {
        case platform::AcceptWait::Woken::Stop:
            return Wait::Stop;
        case platform::AcceptWait::Woken::Quiet:
            return Wait::Quiet;
        case platform::AcceptWait::Woken::Connection:
        case platform::AcceptWait::Woken::Interrupted:
            break;
    }
    return Wait::Ready;
}

int Listener::accept_now(std::string& peer) {
    // Non-blocking: nothing queued is EAGAIN, not a wait.
    return platform::accept_connection(listen_fd_.get(), peer);
}

std::chrono::milliseconds Listener::accept_failed(int error) {
    ++accept_failures_;
    if (is_transient(error)) return std::chrono::milliseconds(0);
    // Out of descriptors or memory (or worse): wait for some to be freed
    // rather than spin on the connection still queued. One pause for all the
    // workers, doubling with each failure whichever worker it was.
    std::lock_guard lock(mu_);
    backoff_ = backoff_.count() == 0 ? options_.first_backoff
                                     : std::min(backoff_ * 2, options_.max_backoff);
    if (backoff_ == options_.first_backoff || !is_resource_shortage(error)) {
        logger()->warn("accepting a connection on port {} failed: {}; retrying in {} ms", port_,
                       AppError::from_errno(error).message(), backoff_.count());
    }
    return backoff_;
}

bool Listener::admit(ConnectionSlot& slot, std::vector<Worker>& finished,
                     std::unique_lock<std::mutex>& lock) {
    // Those already waiting for room come first.
    if ((!room_now() || !room_queue_.empty()) && !wait_for_room(finished, lock)) {
        if (!at_cap_) {
            logger()->warn("{} connections are open on port {}; refusing more until some close",
                           active_, port_);
        }
        at_cap_ = true;
        ++refused_;
        return false;
    }
    // The last worker waiting is about to serve: another takes its place on
    // the socket. At most `max_connections` serve (and `max_streams`, those
    // displaced until they return, and as many waiting for room), so that
    // bounds the workers.
    if (waiting_ == 1 && !spawn(finished)) {
        ++refused_;
        return false;
    }
    if (active_ >= options_.max_connections) make_room();
    --waiting_;
    // Queueing, the cap is left once a place stays free: under steady load
    // every admission fills the last one, and that is no news to log again.
    if (!options_.queue_at_cap || active_ + 1 < options_.max_connections) at_cap_ = false;
    ++active_;
    open_fds_.insert(slot.fd);
    slot.order = ++accepted_;
    slot.reading = true;
    ++reading_;
    if (options_.head_timeout.count() > 0) {
        auto now = std::chrono::steady_clock::now();
        slot.deadline = now + options_.head_timeout;
        slot.slow_from = now + options_.slow_after;
    }
    return true;
}

void Listener::refuse(int fd) {
    // Never blocks the accepting worker: the answer goes out only if the
    // socket takes it at once.
    static const std::string kBusy =
        format_reply_head(503, {{"Content-Length", "0"}, {"Connection", "close"}});
    platform::refuse_connection(fd, kBusy);
}

void Listener::work(platform::AcceptWait& waiter) {
    Role role = Role::None;
    name_role(role, Role::Waiting);
    const int keep_ms = static_cast<int>(
        std::clamp<int64_t>(options_.idle_worker_keep.count(), 1, std::numeric_limits<int>::max()));
    bool serving = false;
    try {
        while (!stopping_) {
            // Queueing at the cap: nothing is accepted while no place is left.
            if (options_.queue_at_cap && !keep_place()) break;
            std::string peer;
            // Tried before waiting: under load the next connection is often queued already.
            UniqueFd conn(accept_now(peer));
            if (!conn.valid()) {
                int error = errno;
                if (options_.queue_at_cap) {
                    std::lock_guard lock(mu_);
                    give_place_back();
                }
                if (error == EAGAIN || error == EWOULDBLOCK) {
                    Wait wait = wait_for_connection(waiter, keep_ms);
                    if (wait == Wait::Stop) break;
                    if (wait == Wait::Quiet) {
                        // Idle too long; one worker always stays on the socket.
                        std::lock_guard lock(mu_);
                        if (waiting_ > 1) {
                            --waiting_;
                            return;
                        }
                    }
                    continue;
                }
                auto pause_for = accept_failed(error);
                if (pause_for.count() > 0 && !pause(pause_for)) break;
                continue;
            }
            std::vector<Worker> finished;
            ConnectionSlot slot;
            slot.fd = conn.get();
            bool admitted = false;
            // Served now, it would be served after its client has likely gone.
            const bool late = options_.queue_at_cap && options_.head_timeout.count() > 0 &&
                              platform::time_in_listen_queue(conn.get()) > options_.head_timeout;
            {
                std::unique_lock lock(mu_);
                backoff_ = std::chrono::milliseconds(0);
                if (options_.queue_at_cap) give_place_back();
                if (late) {
                    ++refused_;
                    ++late_;
                    if (!late_logged_) {
                        logger()->warn(
                            "connections on port {} waited in the queue longer than {} ms; "
                            "answering them 503",
                            port_, options_.head_timeout.count());
                    }
                    late_logged_ = true;
                } else if (!stopping_) {
                    admitted = admit(slot, finished, lock);
                }
            }
            for (Worker& w : finished) w.thread.join();
            if (stopping_ && !admitted) break;
            if (!admitted) {
                refuse(conn.release());
                continue;
            }
            serving = true;
            name_role(role, Role::Serving);
            serve(slot, peer);
            {
                // Uncounted, and back among those waiting, before the client
                // sees the close: a client that comes straight back finds its place.
                std::lock_guard lock(mu_);
                open_fds_.erase(
                    slot.fd);  // forgotten first, so stop() never shuts down a reused number
                release(slot);
                ++waiting_;
            }
            serving = false;
            conn.reset();
            name_role(role, Role::Waiting);
        }
    } catch (const std::exception& e) {
        logger()->error("a worker on port {} stopped: {}", port_, e.what());
        std::lock_guard lock(mu_);
        if (!serving) --waiting_;
        // Nobody would be left to accept.
        std::vector<Worker> finished;
        if (!stopping_ && waiting_ == 0 && !spawn(finished)) {
            logger()->error("nobody accepts connections on port {} any more", port_);
        }
        // The ended ones stay in workers_ until the next spawn or stop joins them.
        for (Worker& w : finished) workers_.push_back(std::move(w));
    }
}

void Listener::serve(ConnectionSlot& slot, const std::string& peer) {
    try {
        Connection conn(slot.fd, peer, *this, slot);
        handler_(conn);
    } catch (const std::exception& e) {
        logger()->error("serving {} on port {} failed: {}", peer, port_, e.what());
    } catch (...) {
        logger()->error("serving {} on port {} failed", peer, port_);
    }
}

Result<ParsedRequest> read_request(Connection& conn, const RequestLimits& limits,
                                   std::chrono::steady_clock::time_point deadline) {
    std::string data;
    size_t scanned = 0;  // bytes already searched for the head's end
    size_t needed = 0;   // the whole request's size, once its head is known
    char buffer[kReadChunk];
    while (true) {
        // The head is parsed once it is whole (or over its limit), the body
        // once it has all arrived: a slow client does not make us re-parse
        // the same bytes for every byte it sends.
        bool ready;
        if (needed == 0) {
            ready = data.find("\r\n\r\n", scanned < 3 ? 0 : scanned - 3) != std::string::npos ||
                    data.size() >= limits.max_head + 4;
            scanned = data.size();
        } else {
            ready = data.size() >= needed;
        }
        if (ready) {
            ParsedRequest parsed = parse_http_request(data, limits);
            // A head refused whole is done with too: it is answered, not read on.
            if (parsed.state != ParsedRequest::State::NeedMore) {
                QV_CHECK(conn.request_received());
                return parsed;
            }
            if (parsed.head_size > 0) QV_CHECK(conn.head_received());
            needed = parsed.size();
        }
        QV_TRY(bool readable, conn.wait_for_request(deadline));
        if (!readable) return AppError::io("the request did not arrive in time");
        QV_TRY(size_t n, conn.read_some(buffer, sizeof buffer));
        if (n == 0) return AppError::io("the client closed the connection before the request");
        data.append(buffer, n);
    }
}

}  // namespace quorvel::net
