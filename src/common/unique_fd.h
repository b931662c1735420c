// Owns one file descriptor and closes it when it goes out of scope, so no
// early return leaks a socket, a pipe or an open file.
#pragma once

// In common with its system header: every layer, the platform's own code
// among them, closes descriptors through this guard.
#include <unistd.h>

#include <utility>

namespace quorvel {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes the one held (if any) and holds `fd` instead.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and answers close's own result: on a file just written it
    // may be the only report of a lost write.
    int close() { return ::close(release()); }

  private:
    int fd_ = -1;
};

}  // namespace quorvel
