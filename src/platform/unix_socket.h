// Unix stream sockets between the processes of one user: the address of one,
// who is at the other end, and a socket that answers each connection of our
// own user with one message.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/result.h"
#include "common/unique_fd.h"

struct sockaddr_un;

namespace quorvel::platform {

// `path` as a socket address; false when it is too long for one.
bool fill_unix_address(const std::filesystem::path& path, sockaddr_un& addr);

// The user at the other end of a connected Unix socket, as the system noted
// it when the connection was made; none when it cannot tell.
std::optional<uint32_t> unix_peer_uid(int fd);

// Listens in a private folder of ours and answers every connection from our
// own user with one message, then closes it; nothing is read. Connections of
// other users are closed without a word. One thread of its own.
class AnsweringSocket {
  public:
    struct Handlers {
        // The message, made afresh for each connection.
        std::function<std::string()> answer;
        // Told of each connection closed unanswered (its user, when known).
        std::function<void(std::optional<uint32_t> uid)> refused;
    };

    AnsweringSocket() = default;
    ~AnsweringSocket();
    AnsweringSocket(const AnsweringSocket&) = delete;
    AnsweringSocket& operator=(const AnsweringSocket&) = delete;

    // Listens on `folder`/`name` once the folder is found private (see
    // check_private_folder). A socket of ours that nobody listens on any more
    // is replaced; anything else found there (a socket someone answers on, a
    // file, a link) stays and the error says what it is. Each answer must be
    // written within `write_deadline`.
    Result<void> start(const std::filesystem::path& folder, const std::string& name,
                       Handlers handlers, std::chrono::milliseconds write_deadline);
    // Joins the thread and removes the socket; stopped already is fine.
    void stop();
    bool listening() const { return thread_.joinable(); }
    // Where it listens; empty before start().
    const std::filesystem::path& path() const { return path_; }

  private:
    void serve();
    void answer_one(int fd);

    Handlers handlers_;
    std::chrono::milliseconds write_deadline_{3000};
    std::filesystem::path path_;
    // The socket file made here (its device and inode), removed at the stop.
    std::optional<std::pair<uint64_t, uint64_t>> bound_;
    UniqueFd socket_;
    UniqueFd stop_;
    std::thread thread_;
};

}  // namespace quorvel::platform
