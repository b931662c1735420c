// A private X server for a test: Xvfb on a free display, ended with the test.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace quorvel::test {

class XvfbServer {
  public:
    // Starts `exe` (Xvfb, or a copy of it) and waits, up to 20 s, until it
    // listens; `display()` is then ":N".
    explicit XvfbServer(const std::string& exe = "/usr/bin/Xvfb") {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            std::string fd = std::to_string(ready[1]);
            ::execl(exe.c_str(), exe.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    "-screen", "0", "320x200x24", nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        // It names its display on the descriptor once it listens: the number,
        // then a line end in a second write. Closing before the line end has
        // arrived makes that write fail, and the server ends itself.
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && text.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd wait{ready[0], POLLIN, 0};
            int polled = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled != 1) break;
            char chunk[16];
            ssize_t n = ::read(ready[0], chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        if (text.find('\n') != std::string::npos) display_ = ":" + text.substr(0, text.find('\n'));
        ::close(ready[0]);
    }
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool listening() const { return !display_.empty(); }
    pid_t pid() const { return pid_; }
    const std::string& display() const { return display_; }

    // Whether it still runs (it is not reaped here).
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // Ends it its own way, so it leaves no lock file behind.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quorvel::test
