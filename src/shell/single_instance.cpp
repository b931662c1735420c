/*
 * Keeps one running instance per name and directory. claim takes a non-blocking exclusive flock on
 * NAME.lock. The holder becomes Primary and listens on NAME.sock. Any later launch becomes
 * Secondary: it sends its argv and cwd as JSON over that socket and waits for "ok\n". The primary
 * calls accept_one to take waiting launches, which never blocks because the listening socket is
 * non-blocking. The destructor closes the socket and removes its file, and closing the lock
 * descriptor releases the flock.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"

namespace quorvel::shell {

namespace fs = std::filesystem;

namespace {

// read_all stops once this much has arrived, so a longer message is cut short.
constexpr size_t kMaxMessage = 64 * 1024;

bool fill_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    // sun_path must also hold the terminating NUL. With Linux's 108-byte sun_path, a 107-byte path
    // fits and a 108-byte one is refused.
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

void set_timeouts(int fd, int ms) {
    // The milliseconds are split into seconds and microseconds: 3000 gives {3, 0} and 1500 gives
    // {1, 500000}.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as an error return instead of a SIGPIPE that
        // would end the process. EINTR is retried, and zero or any other error gives false.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer closes its side (or the limit or the timeout).
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    // The loop ends on EOF, on an error, or when the receive timeout expires. Whatever arrived is
    // returned, so the caller must validate it.
    while (out.size() < kMaxMessage) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Hands the launch to the running instance; it may still be setting up its
// socket, so connecting is retried for a few seconds.
bool hand_over(const fs::path& socket_path, const SecondLaunch& launch) {
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) return false;
    // Fifty attempts with 100 ms between them allow about five seconds. Each attempt uses a fresh
    // socket.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            set_timeouts(fd, 3000);
            bool ok = write_all(fd, encode_launch(launch));
            // Closing the write side gives the primary EOF, which is how its read_all knows the
            // message is complete.
            shutdown(fd, SHUT_WR);
            std::string ack = ok ? read_all(fd) : std::string();
            close(fd);
            // Only the exact reply "ok\n" counts. If the write failed, no reply is read.
            return ok && ack == "ok\n";
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

// XDG_RUNTIME_DIR is used only when it is an absolute path. Otherwise, for example, uid 1000 gets
// quorvel-1000 under the temp directory, created 0700. mkdir's result is not checked, so an
// existing directory is reused as it is.
fs::path runtime_dir() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir == '/') {
        return dir;
    }
    fs::path fallback = fs::temp_directory_path() / fmt::format("quorvel-{}", getuid());
    mkdir(fallback.c_str(), 0700);
    return fallback;
}

// For example, {"argv":["quorvel","--x"],"cwd":"/tmp"}.
std::string encode_launch(const SecondLaunch& launch) {
    return dump_json(Json{{"argv", launch.argv}, {"cwd", launch.cwd}});
}

std::optional<SecondLaunch> decode_launch(const std::string& text) {
    // With exceptions off, bad text yields a discarded value instead of throwing. Extra keys are
    // ignored, and a single non-string argv element rejects the whole launch.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto argv = j.find("argv");
    auto cwd = j.find("cwd");
    if (argv == j.end() || !argv->is_array() || cwd == j.end() || !cwd->is_string()) {
        return std::nullopt;
    }
    SecondLaunch launch;
    for (const auto& a : *argv) {
        if (!a.is_string()) return std::nullopt;
        launch.argv.push_back(a.get<std::string>());
    }
    launch.cwd = cwd->get<std::string>();
    return launch;
}

// The socket file is removed only together with a listening descriptor this object opened, so a
// secondary leaves the primary's socket alone.
InstanceLock::~InstanceLock() {
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        std::error_code ec;
        fs::remove(socket_path_, ec);
    }
    if (lock_fd_ >= 0) close(lock_fd_);
}

Result<InstanceLock::Role, std::string> InstanceLock::claim(const fs::path& dir,
                                                            const std::string& name,
                                                            const SecondLaunch& launch) {
    fs::path lock_path = dir / (name + ".lock");
    socket_path_ = dir / (name + ".sock");
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        return fmt::format("cannot open {}: {}", lock_path.string(), std::strerror(errno));
    }
    // EWOULDBLOCK means another process holds the lock, which makes this a secondary. Any other
    // errno is a failure.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            return fmt::format("cannot lock {}: {}", lock_path.string(), std::strerror(errno));
        }
        if (!hand_over(socket_path_, launch)) {
            log::get("shell")->warn("[single-instance] the running instance did not answer");
        }
        // Secondary is returned even when the hand-over fails, so that launch is dropped with a
        // warning instead of starting a second primary.
        return Role::Secondary;
    }
    // We hold the lock, so a socket file left there is stale.
    unlink(socket_path_.c_str());
    sockaddr_un addr;
    if (!fill_address(socket_path_, addr)) return std::string("socket path too long");
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return fmt::format("socket: {}", std::strerror(errno));
    // While the socket file is created the umask is 0077, making it owner-only. It is restored
    // right away because the umask is process-wide.
    mode_t old = umask(0077);
    int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    // The backlog is 8. The error text carries errno from whichever of bind or listen failed.
    if (bound != 0 || listen(listen_fd_, 8) != 0) {
        return fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno));
    }
    return Role::Primary;
}

std::optional<SecondLaunch> InstanceLock::accept_one() {
    if (listen_fd_ < 0) return std::nullopt;
    // When no connection waits, the non-blocking socket makes accept4 fail and this answers
    // nullopt, so callers can poll.
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ucred peer{};
    socklen_t len = sizeof peer;
    // Connections from another user are closed unread.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
        close(fd);
        return std::nullopt;
    }
    set_timeouts(fd, 1000);
    auto launch = decode_launch(read_all(fd));
    // The acknowledgement is sent only for a launch that decodes. Otherwise the sender gets no
    // "ok\n" and logs its warning.
    if (launch) write_all(fd, "ok\n");
    close(fd);
    return launch;
}

}  // namespace quorvel::shell
