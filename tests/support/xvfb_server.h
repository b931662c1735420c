// A private X server for a test: Xvfb on a free display, ended with the test.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // It names its display on the descriptor once it listens.
        pollfd wait{ready[0], POLLIN, 0};
        char number[16] = {};
        if (pid_ > 0 && ::poll(&wait, 1, 20000) == 1 && ::read(ready[0], number, 15) > 0) {
            std::string text(number);
            display_ = ":" + text.substr(0, text.find('\n'));
        }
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
