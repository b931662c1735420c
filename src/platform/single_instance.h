// One running instance per user: the first process holds a lock file and
// listens on a Unix socket beside it; a later one hands its command line and
// working folder over that socket and ends.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace quorvel::platform {

struct SecondLaunch {
    SecondLaunch() = default;
    SecondLaunch(std::vector<std::string> arguments, std::string folder, std::string token = {},
                 std::string id = {})
        : argv(std::move(arguments)),
          cwd(std::move(folder)),
          activation_token(std::move(token)),
          startup_id(std::move(id)) {}

    std::vector<std::string> argv;
    std::string cwd;
    // What the desktop gave the launch so that the window it asks for may take
    // the focus: XDG_ACTIVATION_TOKEN (Wayland) and DESKTOP_STARTUP_ID (X11);
    // empty when it gave none, as a terminal does.
    std::string activation_token;
    std::string startup_id;
};

// The longest activation token or startup id a hand-over carries.
inline constexpr size_t kMaxLaunchTokenSize = 1024;

// The per-user runtime folder: $XDG_RUNTIME_DIR, else `quorvel-<uid>` under the
// temp folder, made private when missing. A fallback someone else made first is
// answered as found (with a warning): check it before trusting it, as claim() does.
std::filesystem::path runtime_dir();

// Whether `dir` is a real folder (not a link) of ours that nobody else can use
// (mode 0700); the error says why not.
Result<void> check_private_folder(const std::filesystem::path& dir);

class InstanceLock {
  public:
    enum class Role { Primary, Secondary };

    // How long one second launch may take to send its message.
    static constexpr std::chrono::milliseconds kReadDeadline{3000};

    InstanceLock() = default;
    explicit InstanceLock(std::chrono::milliseconds read_deadline)
        : read_deadline_(read_deadline) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock `<dir>/<name>.lock` in a private folder of ours (see
    // check_private_folder). Primary: this process now listens on
    // `<dir>/<name>.sock`. Secondary: another process of ours holds it and
    // `launch` was handed to it. An error (nothing handed over, no lock kept)
    // when the folder, the lock file or the listener is not ours.
    Result<Role> claim(const std::filesystem::path& dir, const std::string& name,
                       const SecondLaunch& launch);

    // The primary's descriptor to watch (-1 otherwise): readable while a
    // hand-over waits for accept_one(). Non-blocking.
    int listen_fd() const { return ready_fd_; }

    // The next complete hand-over, already answered; none when nothing waits.
    // Never blocks: a thread of its own reads the socket, with a deadline per
    // connection, and keeps only messages from our own user.
    std::optional<SecondLaunch> accept_one();

  private:
    void release();
    Result<Role> listen_here();
    void read_hand_overs();
    void deliver(SecondLaunch launch);

    std::chrono::milliseconds read_deadline_ = kReadDeadline;
    int lock_fd_ = -1;
    int socket_fd_ = -1;
    int ready_fd_ = -1;  // eventfd, non-zero exactly while `waiting_` is not empty
    int stop_fd_ = -1;   // eventfd that ends the reader
    bool bound_ = false;
    std::filesystem::path socket_path_;
    std::mutex mutex_;
    std::deque<SecondLaunch> waiting_;
    std::thread reader_;
};

// The hand-over's message: the launch as JSON; none for a message that is not
// one. The tokens are optional (a launch without them is still understood) but,
// when there, text of printable ASCII no longer than kMaxLaunchTokenSize.
std::string encode_launch(const SecondLaunch& launch);
std::optional<SecondLaunch> decode_launch(const std::string& text);

}  // namespace quorvel::platform
