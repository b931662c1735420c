// Helpers for tests of loopback servers: real client sockets, waiting for a
// condition, and a child process that runs out of file descriptors.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace quorvel::test {

// The sanitizers' runtimes open descriptors of their own (reports, symbols), so
// a process that has used up its descriptors cannot run under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// A client socket, not yet connected; reads give up after 5 s so no test hangs.
inline int client_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

inline bool connect_socket(int fd, uint16_t port, const char* address = "127.0.0.1") {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// A connected client socket, or -1.
inline int connect_to(uint16_t port) {
    int fd = client_socket();
    if (!connect_socket(fd, port)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool send_text(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads until the server closes, `until` appears, or 5 s pass without a byte.
inline std::string read_reply(int fd, std::string_view until = {}) {
    std::string out;
    char buf[4096];
    while (until.empty() || out.find(until) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// One whole exchange on a fresh connection.
inline std::string exchange(uint16_t port, std::string_view request) {
    int fd = connect_to(port);
    if (fd < 0) return "connect failed";
    send_text(fd, request);
    std::string reply = read_reply(fd);
    ::close(fd);
    return reply;
}

// Runs `body` in a forked child and answers its exit code; -1 when the child
// did not end within `timeout` (it is killed then) or died of a signal.
// Nothing in the child reports to the test framework: the code says it all.
inline int run_in_child(const std::function<int()>& body,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        // No destructors or atexit handlers: they belong to the parent's threads.
        ::_exit(code);
    }
    if (pid < 0) return -1;
    int status = 0;
    bool ended = wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds every free file descriptor of the process, after lowering its limit
// to a few above the highest one open (so filling it is quick).
class DescriptorHog {
  public:
    DescriptorHog() {
        int highest = 2;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (dirent* e = ::readdir(dir)) highest = std::max(highest, std::atoi(e->d_name));
            ::closedir(dir);
        }
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(highest) + 64);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        while (true) {
            int fd = ::eventfd(0, EFD_CLOEXEC);
            if (fd < 0) break;
            fds_.push_back(fd);
        }
    }
    ~DescriptorHog() { release(); }
    DescriptorHog(const DescriptorHog&) = delete;
    DescriptorHog& operator=(const DescriptorHog&) = delete;

    // True when the process really is out of descriptors.
    bool exhausted() const {
        int fd = ::eventfd(0, EFD_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd < 0 && errno == EMFILE;
    }
    void release() {
        for (int fd : fds_) ::close(fd);
        fds_.clear();
    }

  private:
    std::vector<int> fds_;
};

// Sends `text` one byte every 20 ms until the server answers (or stops
// reading); the reply, and in `sent` how many bytes went out before it.
inline std::string drip_request(int fd, const std::string& text, size_t& sent) {
    std::string reply;
    for (sent = 0; sent < text.size(); ++sent) {
        pollfd p{fd, POLLIN, 0};
        if (!send_text(fd, text.substr(sent, 1)) || poll(&p, 1, 20) == 1) {
            reply = read_reply(fd);
            break;
        }
    }
    return reply;
}

}  // namespace quorvel::test
