// A private D-Bus daemon on a socket in a temp folder, ended with the test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/wait.h"

namespace quorvel::test {

class BusDaemon {
  public:
    explicit BusDaemon(const std::filesystem::path& socket)
        : address_("unix:path=" + socket.string()) {
        pid_ = fork();
        if (pid_ == 0) {
            std::string listen = "--address=" + address_;
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   listen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        started_ = pid_ > 0 && wait_for([&] { return std::filesystem::exists(socket); });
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
