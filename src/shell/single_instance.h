// One running instance per user: the first process holds a lock file and
// listens on a Unix socket beside it; a later one hands its command line and
// working folder over that socket and ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace quorvel::shell {

struct SecondLaunch {
    std::vector<std::string> argv;
    std::string cwd;
};

// The per-user runtime folder: $XDG_RUNTIME_DIR, else a private folder under /tmp.
std::filesystem::path runtime_dir();

class InstanceLock {
  public:
    enum class Role { Primary, Secondary };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock `<dir>/<name>.lock`. Primary: this process now listens on
    // `<dir>/<name>.sock`. Secondary: another holds it and `launch` was handed to it.
    Result<Role, std::string> claim(const std::filesystem::path& dir, const std::string& name,
                                    const SecondLaunch& launch);

    // The listening socket of the primary (-1 otherwise), non-blocking.
    int listen_fd() const { return listen_fd_; }

    // Accepts one waiting hand-over, answers it and returns it; none when
    // nothing usable was waiting or the peer is another user.
    std::optional<SecondLaunch> accept_one();

  private:
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::filesystem::path socket_path_;
};

std::string encode_launch(const SecondLaunch& launch);
std::optional<SecondLaunch> decode_launch(const std::string& text);

}  // namespace quorvel::shell
