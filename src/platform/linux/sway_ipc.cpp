#include "platform/linux/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform::sway_ipc {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr size_t kMagicSize = sizeof(kMagic);
constexpr size_t kHeaderSize = kMagicSize + 8;
// A tree of many windows is a few megabytes; anything far past that is not sway.
constexpr uint32_t kMaxPayload = 64u << 20;
// A compositor that takes longer than this to answer one request is treated as gone.
constexpr auto kReplyTimeout = std::chrono::seconds(3);

}  // namespace

bool MessageReader::next(std::optional<Message>& out) {
    out.reset();
    if (buffer_.size() < kHeaderSize) return true;
    if (std::memcmp(buffer_.data(), kMagic, kMagicSize) != 0) return false;
    uint32_t size = 0;
    uint32_t type = 0;
    std::memcpy(&size, buffer_.data() + kMagicSize, 4);
    std::memcpy(&type, buffer_.data() + kMagicSize + 4, 4);
    if (size > kMaxPayload) return false;
    if (buffer_.size() < kHeaderSize + size) return true;
    out = Message{type, buffer_.substr(kHeaderSize, size)};
    buffer_.erase(0, kHeaderSize + size);
    return true;
}

bool MessageReader::fill(int fd) {
    char chunk[16384];
    while (true) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

UniqueFd connect_to(const std::string& path) {
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

bool send_message(int fd, uint32_t type, std::string_view payload) {
    std::string out(kMagic, kMagicSize);
    auto size = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    size_t sent = 0;
    while (sent < out.size()) {
        ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::optional<json> read_reply(int fd, MessageReader& reader, uint32_t type, int stop_fd) {
    auto deadline = Clock::now() + kReplyTimeout;
    bool open = true;
    while (true) {
        std::optional<Message> message;
        if (!reader.next(message)) return std::nullopt;
        if (message) {
            if (message->type != type) continue;
            json reply = json::parse(message->payload, nullptr, false);
            if (reply.is_discarded()) return std::nullopt;
            return reply;
        }
        if (!open) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (stop_fd >= 0 && fds[1].revents != 0)) return std::nullopt;
        // What came before the end still counts.
        if (fds[0].revents != 0) open = reader.fill(fd);
    }
}

std::optional<json> request(const std::string& socket_path, uint32_t type, std::string_view payload,
                            int stop_fd) {
    UniqueFd fd = connect_to(socket_path);
    if (!fd.valid() || !send_message(fd.get(), type, payload)) return std::nullopt;
    MessageReader reader;
    return read_reply(fd.get(), reader, type, stop_fd);
}

bool succeeded(const json& reply) {
    auto success = reply.find("success");
    return success != reply.end() && *success == true;
}

}  // namespace quorvel::platform::sway_ipc
