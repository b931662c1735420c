// Sway's IPC: the i3-ipc framing over the session's unix socket, shared by the
// foreground source and the window's focus request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/unique_fd.h"

namespace quorvel::platform::sway_ipc {

inline constexpr uint32_t kRunCommand = 0;
inline constexpr uint32_t kSubscribe = 2;
inline constexpr uint32_t kGetTree = 4;

struct Message {
    uint32_t type = 0;
    std::string payload;
};

// Bytes read so far from one connection, cut into messages as they complete.
class MessageReader {
  public:
    // False when the stream holds something that is not an IPC message.
    bool next(std::optional<Message>& out);
    // Reads what the socket has now; false at its end or on an error.
    bool fill(int fd);

  private:
    std::string buffer_;
};

UniqueFd connect_to(const std::string& path);

bool send_message(int fd, uint32_t type, std::string_view payload);

// The reply of `type` from `fd`, events before it passed over; none when
// sway does not answer in time or `stop_fd` (when given) is signalled.
std::optional<nlohmann::json> read_reply(int fd, MessageReader& reader, uint32_t type,
                                         int stop_fd = -1);

// One request on a connection of its own, so commands never wait behind the
// event stream.
std::optional<nlohmann::json> request(const std::string& socket_path, uint32_t type,
                                      std::string_view payload, int stop_fd = -1);

// Whether a command's or a subscription's result says it succeeded.
bool succeeded(const nlohmann::json& reply);

}  // namespace quorvel::platform::sway_ipc
