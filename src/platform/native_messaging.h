// The native messaging host's side of the browsers' framing (each message its
// length in four bytes of this machine's order, then that much UTF-8 JSON),
// its answers to the extension, and its question to the running program over
// the link socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace quorvel::platform::native_messaging {

// The extension asks a few bytes at a time; more than this is no message of ours.
inline constexpr uint32_t kMaxIncomingBytes = 64 * 1024;
// The program's answer is one short line.
inline constexpr size_t kMaxLinkAnswerBytes = 4 * 1024;
inline constexpr std::chrono::milliseconds kLinkDeadline{3000};

inline constexpr std::string_view kNotRunning = "Quorvel is not running";
inline constexpr std::string_view kUnknownRequest = "unknown request";

// `message` framed for the browser.
std::string frame(const Json& message);
// Writes `message` framed to `fd` whole, after interruptions and short writes.
Result<void> write_frame(int fd, const Json& message);

struct FrameError {
    enum class Kind { TooLong, CutShort, Unreadable };
    Kind kind;
    std::string message;
};

// The next message from `fd`: its text, or none when the input ended between
// messages. A message cut short, longer than `max_bytes` or unreadable is an
// error (nothing more can be trusted to be in step after it).
Result<std::optional<std::string>, FrameError> read_frame(int fd,
                                                          uint32_t max_bytes = kMaxIncomingBytes);

struct Reply {
    Json message;
    // Answered, then the host ends: the input cannot be read further.
    bool last = false;
};

// The answer to one message from the extension; `ask_link` asks the program
// and is called for a link request only.
Reply answer(std::string_view message, const std::function<Json()>& ask_link);

// The program's answer on the link socket, as the extension gets it: the port
// and key, or the program's error, or an error of ours for anything else.
Json relay_link_answer(std::string_view program_answer);

// Asks the program listening on `socket_path` for the link, within `deadline`:
// relay_link_answer() of what it said, or why there is no answer. The
// listener must be this user's own.
Json ask_running_program(const std::filesystem::path& socket_path,
                         std::chrono::milliseconds deadline = kLinkDeadline);

}  // namespace quorvel::platform::native_messaging
