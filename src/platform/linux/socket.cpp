#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

namespace quorvel::platform {

namespace {

// Zero (or less) removes the timeout.
void set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

std::string describe(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(addr.sin_port));
}

int clamp_ms(std::chrono::milliseconds timeout) {
    return static_cast<int>(
        std::clamp<int64_t>(timeout.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace

const int kMaxListenBacklog = SOMAXCONN;

Result<ListeningSocket> listen_on_loopback(uint16_t port, int backlog) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return AppError::from_errno(errno);
    int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never every interface
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), backlog) != 0) {
        return AppError::from_errno(errno);
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return AppError::from_errno(errno);
    }
    return ListeningSocket{std::move(fd), ntohs(addr.sin_port)};
}

Result<void> set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return AppError::from_errno(errno);
    }
    return {};
}

void set_socket_timeouts(int fd, std::chrono::milliseconds read, std::chrono::milliseconds write) {
    set_timeout(fd, SO_RCVTIMEO, read);
    set_timeout(fd, SO_SNDTIMEO, write);
}

int accept_connection(int listen_fd, std::string& peer) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (fd >= 0) peer = describe(addr);
    return fd;
}

Result<size_t> receive_some(int fd, char* buffer, size_t size) {
    while (true) {
        ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return AppError::io("the peer sent nothing in time");
        }
        return AppError::from_errno(errno);
    }
}

Result<void> send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return AppError::io("the peer did not take the reply in time");
        }
        if (n < 0) return AppError::from_errno(errno);
        if (n == 0) return AppError::io("the connection took no bytes");
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<void> send_all(int fd, std::initializer_list<std::string_view> parts) {
    constexpr size_t kMaxParts = 8;
    if (parts.size() > kMaxParts) {
        for (std::string_view part : parts) QV_CHECK(send_all(fd, part));
        return {};
    }
    iovec iov[kMaxParts];
    size_t count = 0;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        iov[count++] = {const_cast<char*>(part.data()), part.size()};
    }
    size_t first = 0;
    while (first < count) {
        msghdr msg{};
        msg.msg_iov = iov + first;
        msg.msg_iovlen = count - first;
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return AppError::io("the peer did not take the reply in time");
        }
        if (n < 0) return AppError::from_errno(errno);
        if (n == 0) return AppError::io("the connection took no bytes");
        // Past what went out: whole parts, then into the next.
        auto sent = static_cast<size_t>(n);
        while (first < count && sent >= iov[first].iov_len) sent -= iov[first++].iov_len;
        if (first < count) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
            iov[first].iov_len -= sent;
        }
    }
    return {};
}

Result<bool> wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, clamp_ms(timeout));
    if (rc < 0) {
        if (errno == EINTR) return false;
        return AppError::from_errno(errno);
    }
    return rc > 0;
}

bool peer_closed(int fd) {
    // POLLRDHUP: the peer's FIN has arrived, whether or not unread bytes precede it.
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void shutdown_socket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}

void refuse_connection(int fd, std::string_view reply) {
    char scratch[4096];
    for (int i = 0; i < 16 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    (void)!::send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

StreamWait wait_for_close_or_wake(int fd, int wake_fd,
                                  std::optional<std::chrono::milliseconds> timeout) {
    pollfd waits[2] = {{fd, POLLRDHUP, 0}, {wake_fd, POLLIN, 0}};
    int rc = ::poll(waits, 2, timeout ? clamp_ms(*timeout) : -1);
    if (rc < 0) return errno == EINTR ? StreamWait::TimedOut : StreamWait::Failed;
    if ((waits[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return StreamWait::PeerClosed;
    return waits[1].revents != 0 ? StreamWait::Woken : StreamWait::TimedOut;
}

Result<AcceptWait> AcceptWait::create(int listen_fd, int stop_fd) {
    UniqueFd set(::epoll_create1(EPOLL_CLOEXEC));
    // EPOLLEXCLUSIVE: of the sets holding the socket so, one is woken per connection.
    epoll_event socket_event{};
    socket_event.events = EPOLLIN | EPOLLEXCLUSIVE;
    socket_event.data.fd = listen_fd;
    epoll_event stop_event{};
    stop_event.events = EPOLLIN;
    stop_event.data.fd = stop_fd;
    if (!set.valid() || ::epoll_ctl(set.get(), EPOLL_CTL_ADD, listen_fd, &socket_event) != 0 ||
        ::epoll_ctl(set.get(), EPOLL_CTL_ADD, stop_fd, &stop_event) != 0) {
        return AppError::from_errno(errno);
    }
    return AcceptWait(std::move(set), stop_fd);
}

Result<AcceptWait::Woken> AcceptWait::wait(int timeout_ms) {
    epoll_event ready[2];
    int n = ::epoll_wait(set_.get(), ready, 2, timeout_ms);
    if (n < 0) {
        if (errno == EINTR) return Woken::Interrupted;
        return AppError::from_errno(errno);
    }
    for (int i = 0; i < n; ++i) {
        if (ready[i].data.fd == stop_fd_) return Woken::Stop;
    }
    return n > 0 ? Woken::Connection : Woken::Quiet;
}

bool is_loopback_ipv4(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return false;
    return (ntohl(v4.s_addr) >> 24) == 127;
}

std::chrono::milliseconds time_in_listen_queue(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(info.tcpi_last_data_sent);
}

}  // namespace quorvel::platform
