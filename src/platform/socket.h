// The socket calls of the loopback servers (the listener, the block page, the
// test bridge), thin over the system's own. Descriptors are the system's;
// calls that fail answer the system's error as an AppError, or -1 with errno
// set where the caller sorts errors itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "common/unique_fd.h"

namespace quorvel::platform {

// The longest accept queue the system takes (it cuts longer ones down).
extern const int kMaxListenBacklog;

struct ListeningSocket {
    UniqueFd fd;
    uint16_t port = 0;
};

// A TCP socket listening on 127.0.0.1:`port` (0: any free port), never on
// every interface; the port it got.
Result<ListeningSocket> listen_on_loopback(uint16_t port, int backlog);

// Calls on the socket no longer wait: they fail with EAGAIN instead.
Result<void> set_nonblocking(int fd);

// Per read and per write; zero (or less) removes one. Accepted sockets
// inherit the listening socket's.
void set_socket_timeouts(int fd, std::chrono::milliseconds read, std::chrono::milliseconds write);

// How long `fd`, a connection accepted just now, waited in the listen queue:
// nothing has been sent on it yet, so the time since its last send is the time
// since it was made. Zero when the system does not say.
std::chrono::milliseconds time_in_listen_queue(int fd);

// One accept on a non-blocking listening socket, without waiting: the
// connection (its `peer` as "127.0.0.1:54321"), or -1 with errno set (EAGAIN
// when none is queued).
int accept_connection(int listen_fd, std::string& peer);

// What has arrived, up to `size` bytes, waiting up to the socket's read
// timeout: the byte count, 0 once the peer has closed. A timeout is an error.
Result<size_t> receive_some(int fd, char* buffer, size_t size);

// Sends every byte: repeats after signals and short writes, treats a write of
// zero bytes and the socket's write timeout as errors, never raises SIGPIPE.
Result<void> send_all(int fd, std::string_view data);
// The parts one after another, as one write where the socket takes them.
Result<void> send_all(int fd, std::initializer_list<std::string_view> parts);

// Waits up to `timeout` for bytes or the peer's close: false when neither
// came (or a signal cut the wait short).
Result<bool> wait_readable(int fd, std::chrono::milliseconds timeout);

// True once the peer has closed its end or reset the connection, without
// waiting and without reading; bytes still unread are no close.
bool peer_closed(int fd);

// Ends both directions: the socket's blocked reads and writes return at once.
// The descriptor stays open.
void shutdown_socket(int fd);

// Answers `reply` only as far as the socket takes it at once, dropping what
// the peer sent so far (so the close does not reset the connection under the
// answer), and closes `fd`. Never waits.
void refuse_connection(int fd, std::string_view reply);

enum class StreamWait { PeerClosed, Woken, TimedOut, Failed };

// For a server holding a stream open: waits until the peer closes its end,
// `wake_fd` turns readable (-1: no such descriptor) or `timeout` passes (none:
// no limit). A signal cutting the wait short counts as a timeout.
StreamWait wait_for_close_or_wake(int fd, int wake_fd,
                                  std::optional<std::chrono::milliseconds> timeout);

// Where several threads accept on one listening socket, each waits in a set of
// its own: the system wakes one waiting thread per connection rather than
// every one. A stop descriptor turning readable wakes them all.
class AcceptWait {
  public:
    enum class Woken { Connection, Stop, Quiet, Interrupted };

    // The socket and the stop descriptor in a new set.
    static Result<AcceptWait> create(int listen_fd, int stop_fd);

    // Up to `timeout_ms` (-1: no limit): Quiet when nothing came, Interrupted
    // when a signal cut the wait short.
    Result<Woken> wait(int timeout_ms);

  private:
    AcceptWait(UniqueFd set, int stop_fd) : set_(std::move(set)), stop_fd_(stop_fd) {}
    UniqueFd set_;
    int stop_fd_;
};

// Whether `host` is an IPv4 address in dotted form (as the system reads one:
// four numbers of 0-255, no leading zeros) in 127.0.0.0/8.
bool is_loopback_ipv4(const std::string& host);

}  // namespace quorvel::platform
