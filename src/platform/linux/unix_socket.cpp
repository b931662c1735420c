#include "platform/unix_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/periodic_thread.h"
#include "platform/single_instance.h"
#include "platform/socket.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kBacklog = 16;

// What is at `path` now, not following a link; none when nothing is.
std::optional<struct stat> entry_at(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Whether someone listens on the socket at `path` (a full queue counts).
bool someone_listens(const sockaddr_un& addr) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return true;
    }
    return errno == EAGAIN || errno == EINPROGRESS;
}

// Clears the way for a new socket at `path`: only a socket of ours that
// nobody answers on any more is removed.
Result<void> clear_stale_socket(const fs::path& path, const sockaddr_un& addr) {
    auto found = entry_at(path);
    if (!found) return {};
    if (!S_ISSOCK(found->st_mode)) {
        return AppError::io(fmt::format("{} is not a socket; leaving it", path.string()));
    }
    if (found->st_uid != ::geteuid()) {
        return AppError::io(
            fmt::format("{} belongs to another user (uid {})", path.string(), found->st_uid));
    }
    if (someone_listens(addr)) {
        return AppError::io(fmt::format("another program answers on {}", path.string()));
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return AppError::io(
            fmt::format("cannot remove the old {}: {}", path.string(), std::strerror(errno)));
    }
    return {};
}

}  // namespace

bool fill_unix_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

std::optional<uint32_t> unix_peer_uid(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) return std::nullopt;
    return peer.uid;
}

AnsweringSocket::~AnsweringSocket() {
    stop();
}

Result<void> AnsweringSocket::start(const fs::path& folder, const std::string& name,
                                    Handlers handlers, std::chrono::milliseconds write_deadline) {
    if (listening()) return {};
    if (name.empty() || name.find('/') != std::string::npos) {
        return AppError::invalid(fmt::format("'{}' cannot name a socket", name));
    }
    QV_CHECK(check_private_folder(folder));
    fs::path path = folder / name;
    sockaddr_un addr;
    if (!fill_unix_address(path, addr)) {
        return AppError::io(fmt::format("the socket path {} is too long", path.string()));
    }
    QV_CHECK(clear_stale_socket(path, addr));

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return AppError::io(fmt::format("socket: {}", std::strerror(errno)));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return AppError::io(
            fmt::format("cannot listen on {}: {}", path.string(), std::strerror(errno)));
    }
    path_ = path;
    if (auto made = entry_at(path)) bound_ = std::make_pair(made->st_dev, made->st_ino);
    // The folder keeps others out already; the socket need not rely on it.
    ::chmod(path.c_str(), 0600);
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (::listen(fd.get(), kBacklog) != 0 || !stop.valid()) {
        int error = errno;
        ::unlink(path.c_str());
        bound_.reset();
        return AppError::io(
            fmt::format("cannot listen on {}: {}", path.string(), std::strerror(error)));
    }
    socket_ = std::move(fd);
    stop_ = std::move(stop);
    handlers_ = std::move(handlers);
    write_deadline_ = write_deadline;
    auto thread = spawn_named_thread("quorvel-answers", [this] { serve(); });
    if (!thread) {
        stop_.reset();
        socket_.reset();
        ::unlink(path.c_str());
        bound_.reset();
        return AppError::io(fmt::format("cannot start the thread: {}", thread.error().message()));
    }
    thread_ = std::move(*thread);
    return {};
}

void AnsweringSocket::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        // An eventfd takes a write unless its counter is about to overflow,
        // which one write per stop never brings it near.
        ssize_t written = ::write(stop_.get(), &one, sizeof one);
        (void)written;
        thread_.join();
    }
    if (bound_) {
        // The socket made here alone: one another program put there since stays.
        auto there = entry_at(path_);
        if (there && std::pair<uint64_t, uint64_t>(there->st_dev, there->st_ino) == *bound_) {
            ::unlink(path_.c_str());
        }
        bound_.reset();
    }
    socket_.reset();
    stop_.reset();
}

void AnsweringSocket::serve() {
    while (true) {
        pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {socket_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents == 0) continue;
        int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
                // Out of resources: a moment's pause rather than a spinning core.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        answer_one(fd);
    }
}

void AnsweringSocket::answer_one(int accepted) {
    UniqueFd fd(accepted);
    auto uid = unix_peer_uid(fd.get());
    if (!uid || *uid != ::geteuid()) {
        if (handlers_.refused) handlers_.refused(uid);
        return;
    }
    std::string text;
    try {
        text = handlers_.answer();
    } catch (const std::exception&) {
        return;  // the client hears the close and nothing else
    }
    // A client that does not read cannot hold the thread past the deadline.
    set_socket_timeouts(fd.get(), std::chrono::milliseconds(0), write_deadline_);
    (void)send_all(fd.get(), text);
}

}  // namespace quorvel::platform
