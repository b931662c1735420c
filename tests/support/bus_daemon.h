// A private D-Bus daemon on a socket in a temp folder, ended with the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorvel::test {

class BusDaemon {
  public:
    explicit BusDaemon(const std::filesystem::path& socket)
        : address_("unix:path=" + socket.string()) {
        // The daemon prints its address once it listens; the socket file alone
        // appears before that, and a client connecting then is refused.
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ready[1], 3);
            std::string listen = "--address=" + address_;
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   listen.c_str(), "--print-address=3", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        if (pid_ > 0) {
            pollfd p{ready[0], POLLIN, 0};
            char c = 0;
            started_ = poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1;
        }
        close(ready[0]);
    }
    ~BusDaemon() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    bool started() const { return started_; }
    const std::string& address() const { return address_; }

  private:
    std::string address_;
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace quorvel::test
