#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/unique_fd.h"
#include "platform/socket.h"
#include "platform/unix_socket.h"

namespace quorvel::platform {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxMessage = 64 * 1024;
// Connections read at the same time; more wait in the listen queue.
constexpr size_t kMaxReading = 4;

auto logger() {
    return log::get("shell");
}

void set_timeouts(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads until the peer closes its side (or the limit or the timeout).
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    while (out.size() < kMaxMessage) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Hands the launch to the running instance; it may still be setting up its
// socket, so connecting is retried for a few seconds. Answers whether it
// acknowledged; an error when the listener is another user's, who is then
// told nothing.
Result<bool> hand_over(const fs::path& socket_path, const SecondLaunch& launch) {
    sockaddr_un addr;
    if (!fill_unix_address(socket_path, addr)) return AppError::io("socket path too long");
    for (int attempt = 0; attempt < 50; ++attempt) {
        UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid()) return false;
        // Also bounds a connect that waits for room in a full listen queue.
        set_timeouts(fd.get(), 3000);
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            auto uid = unix_peer_uid(fd.get());
            if (!uid || *uid != geteuid()) {
                return AppError::io(
                    fmt::format("the listener on {} is not ours (uid {}); nothing was handed over",
                                socket_path.string(), uid ? std::to_string(*uid) : "unknown"));
            }
            bool ok = send_all(fd.get(), encode_launch(launch)).has_value();
            shutdown(fd.get(), SHUT_WR);
            std::string ack = ok ? read_all(fd.get()) : std::string();
            return ok && ack == "ok\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Opens `dir` if it is a private folder of ours (see check_private_folder).
Result<UniqueFd> open_private_folder(const fs::path& dir) {
    // No following a link: whoever made the link chose where it points.
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            return AppError::io(
                fmt::format("the folder {} is a link or not a folder", dir.string()));
        }
        return AppError::io(
            fmt::format("cannot open the folder {}: {}", dir.string(), std::strerror(error)));
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        int error = errno;
        return AppError::io(
            fmt::format("cannot read the folder {}: {}", dir.string(), std::strerror(error)));
    }
    if (st.st_uid != geteuid()) {
        return AppError::io(
            fmt::format("the folder {} belongs to another user (uid {})", dir.string(), st.st_uid));
    }
    if ((st.st_mode & 07777) != 0700) {
        return AppError::io(fmt::format("the folder {} has mode {:04o}, not 0700", dir.string(),
                                        st.st_mode & 07777));
    }
    return fd;
}

struct Reading {
    UniqueFd fd;
    SteadyClock::time_point deadline;
    std::string text;
};

}  // namespace

fs::path runtime_dir() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir == '/') {
        return dir;
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    fs::path fallback = temp / fmt::format("quorvel-{}", getuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno == EEXIST) {
        // Anyone may create names under the temp folder, so it may not be ours.
        if (auto ok = check_private_folder(fallback); !ok) {
            logger()->warn("the runtime folder is not private: {}", ok.error().message());
        }
    }
    return fallback;
}

Result<void> check_private_folder(const fs::path& dir) {
    auto fd = open_private_folder(dir);
    if (!fd) return std::move(fd).error();
    return {};
}

InstanceLock::~InstanceLock() {
    release();
}

void InstanceLock::release() {
    if (reader_.joinable()) {
        uint64_t one = 1;
        if (write(stop_fd_, &one, sizeof one) != sizeof one) {
            logger()->error("[single-instance] cannot stop the reader: {}", std::strerror(errno));
        }
        reader_.join();
    }
    // The socket goes before the lock, so a successor never loses its own.
    if (bound_) unlink(socket_path_.c_str());
    bound_ = false;
    for (int* fd : {&socket_fd_, &ready_fd_, &stop_fd_, &lock_fd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    waiting_.clear();
}

Result<InstanceLock::Role> InstanceLock::claim(const fs::path& dir, const std::string& name,
                                               const SecondLaunch& launch) {
    release();
    if (name.empty() || name.find('/') != std::string::npos) {
        return AppError::io(fmt::format("'{}' cannot name a lock file", name));
    }
    auto folder_fd = open_private_folder(dir);
    if (!folder_fd) return std::move(folder_fd).error();

    fs::path lock_path = dir / (name + ".lock");
    socket_path_ = dir / (name + ".sock");
    lock_fd_ = openat(folder_fd->get(), lock_path.filename().c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        int error = errno;
        if (error == ELOOP) {
            return AppError::io(fmt::format("{} is a link; not following it", lock_path.string()));
        }
        return AppError::io(
            fmt::format("cannot open {}: {}", lock_path.string(), std::strerror(error)));
    }
    struct stat st {};
    std::string refused;
    if (fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        refused = fmt::format("{} is not a regular file", lock_path.string());
    } else if (st.st_uid != geteuid()) {
        refused = fmt::format("{} belongs to another user (uid {})", lock_path.string(), st.st_uid);
    }
    if (!refused.empty()) {
        release();
        return AppError::io(refused);
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        release();
        if (error != EWOULDBLOCK) {
            return AppError::io(
                fmt::format("cannot lock {}: {}", lock_path.string(), std::strerror(error)));
        }
        auto handed = hand_over(socket_path_, launch);
        if (!handed) return std::move(handed).error();
        if (!*handed) {
            logger()->warn("[single-instance] the running instance did not answer");
        }
        return Role::Secondary;
    }
    auto role = listen_here();
    if (!role) release();
    return role;
}

// With the lock held: listens on the socket and starts the reader.
Result<InstanceLock::Role> InstanceLock::listen_here() {
    // We hold the lock, so a socket file left there is stale.
    unlink(socket_path_.c_str());
    sockaddr_un addr;
    if (!fill_unix_address(socket_path_, addr)) return AppError::io("socket path too long");
    socket_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_fd_ < 0) return AppError::io(fmt::format("socket: {}", std::strerror(errno)));
    if (bind(socket_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return AppError::io(
            fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
    }
    bound_ = true;
    // The folder already keeps others out; the socket need not rely on it.
    chmod(socket_path_.c_str(), 0600);
    if (listen(socket_fd_, 8) != 0) {
        return AppError::io(
            fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
    }
    ready_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ready_fd_ < 0 || stop_fd_ < 0)
        return AppError::io(fmt::format("eventfd: {}", std::strerror(errno)));
    try {
        reader_ = std::thread([this] { read_hand_overs(); });
    } catch (const std::system_error& e) {
        return AppError::io(fmt::format("cannot start the reader: {}", e.what()));
    }
    return Role::Primary;
}

std::optional<SecondLaunch> InstanceLock::accept_one() {
    if (ready_fd_ < 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    std::optional<SecondLaunch> launch;
    if (!waiting_.empty()) {
        launch = std::move(waiting_.front());
        waiting_.pop_front();
    }
    if (waiting_.empty()) {
        uint64_t count;
        if (read(ready_fd_, &count, sizeof count) < 0 && errno != EAGAIN) {
            logger()->warn("[single-instance] cannot reset the signal: {}", std::strerror(errno));
        }
    }
    return launch;
}

void InstanceLock::deliver(SecondLaunch launch) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(launch));
    uint64_t one = 1;
    if (write(ready_fd_, &one, sizeof one) != sizeof one) {
        logger()->warn("[single-instance] cannot signal a hand-over: {}", std::strerror(errno));
    }
}

namespace {

enum class Progress { More, Done };

// Takes what the client has sent so far; at its end, hands a well-formed
// message to `deliver` and acknowledges it.
template <typename Deliver>
Progress read_some(Reading& r, Deliver&& deliver) {
    char buf[4096];
    for (;;) {
        ssize_t n = recv(r.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            if (r.text.size() + static_cast<size_t>(n) > kMaxMessage) {
                logger()->warn("[single-instance] a hand-over was too long; dropped");
                return Progress::Done;
            }
            r.text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::More;
        if (n < 0) return Progress::Done;
        auto launch = decode_launch(r.text);
        if (!launch) {
            logger()->warn("[single-instance] a hand-over was not understood; dropped");
            return Progress::Done;
        }
        deliver(std::move(*launch));
        // The client waits for this before it ends; a client gone already is no loss.
        send(r.fd.get(), "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        return Progress::Done;
    }
}

}  // namespace

void InstanceLock::read_hand_overs() {
    std::vector<Reading> readings;
    auto drop = [&](size_t i) {
        readings.erase(readings.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
        try {
            auto now = SteadyClock::now();
            for (size_t i = readings.size(); i-- > 0;) {
                if (now >= readings[i].deadline) {
                    logger()->warn("[single-instance] a hand-over took too long; dropped");
                    drop(i);
                }
            }
            bool accepting = readings.size() < kMaxReading;
            std::vector<pollfd> fds{{stop_fd_, POLLIN, 0},
                                    {accepting ? socket_fd_ : -1, POLLIN, 0}};
            int timeout = -1;
            for (const auto& r : readings) {
                fds.push_back({r.fd.get(), POLLIN, 0});
                auto left = std::chrono::ceil<std::chrono::milliseconds>(r.deadline - now).count();
                if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
            }
            if (poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR) continue;
                logger()->error("[single-instance] poll: {}", std::strerror(errno));
                break;
            }
            if (fds[0].revents != 0) break;
            for (size_t i = readings.size(); i-- > 0;) {
                if (fds[2 + i].revents == 0) continue;
                if (read_some(readings[i], [this](SecondLaunch l) { deliver(std::move(l)); }) ==
                    Progress::Done) {
                    drop(i);
                }
            }
            if (fds[1].revents == 0) continue;
            int fd = accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
                    // Out of resources: give them a moment instead of spinning.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                continue;
            }
            if (auto uid = unix_peer_uid(fd); !uid || *uid != geteuid()) {
                logger()->warn("[single-instance] refused a hand-over from another user");
                close(fd);
                continue;
            }
            readings.push_back({UniqueFd(fd), SteadyClock::now() + read_deadline_, {}});
        } catch (const std::exception& e) {
            logger()->error("[single-instance] reading hand-overs: {}", e.what());
            while (!readings.empty()) drop(readings.size() - 1);
        }
    }
    while (!readings.empty()) drop(readings.size() - 1);
}

}  // namespace quorvel::platform
