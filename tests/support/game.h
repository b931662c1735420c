// The program the monitor and limit tests put in front, and a real program to
// close: a copy of sleep at a path of the test's choosing.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/wait.h"

namespace quorvel::test {

inline const std::string kGame = "c:\\games\\game.exe";

// A copy of sleep at `path` (made unless one is there already, so the same
// program can be started again), running until it is closed or the test ends.
class SleepingCopy {
  public:
    explicit SleepingCopy(const std::filesystem::path& path) : path_(path.string()) {
        std::filesystem::create_directories(path.parent_path());
        if (!std::filesystem::exists(path)) std::filesystem::copy_file("/bin/sleep", path);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(path_.c_str(), path_.c_str(), "60", nullptr);
            ::_exit(127);
        }
        EXPECT_TRUE(test::wait_for([&] {
            std::error_code ec;
            return std::filesystem::read_symlink(proc_exe(), ec).string() == path_;
        })) << path_;
    }
    ~SleepingCopy() {
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    SleepingCopy(const SleepingCopy&) = delete;
    SleepingCopy& operator=(const SleepingCopy&) = delete;

    const std::string& path() const { return path_; }
    uint32_t pid() const { return static_cast<uint32_t>(pid_); }
    // Ended and reaped, looked for up to `wait`.
    bool ended(std::chrono::milliseconds wait = std::chrono::milliseconds(500)) {
        if (reaped_) return true;
        reaped_ = test::wait_for([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, wait);
        return reaped_;
    }

  private:
    std::string proc_exe() const { return "/proc/" + std::to_string(pid_) + "/exe"; }

    std::string path_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace quorvel::test
