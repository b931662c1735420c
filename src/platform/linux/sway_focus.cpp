#include "platform/linux/sway_focus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/unique_fd.h"
#include "platform/unix_socket.h"

namespace quorvel::platform {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr size_t kHeaderSize = sizeof kMagic + 8;
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetTree = 4;
// A tree of many windows is a few megabytes; far more is not sway talking.
constexpr uint32_t kMaxPayload = 64u << 20;
constexpr int kTimeoutMs = 2000;
constexpr auto kRetryEvery = std::chrono::milliseconds(50);

UniqueFd connect_to(const std::string& path) {
    sockaddr_un addr;
    if (!fill_unix_address(path, addr)) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    timeval tv{kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

bool send_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool recv_bytes(int fd, char* out, size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, out, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One request and its reply on a connection that subscribes to nothing, so
// the next message is the reply.
std::optional<json> request(int fd, uint32_t type, std::string_view payload) {
    std::string out(kMagic, sizeof kMagic);
    auto size = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    if (!send_bytes(fd, out)) return std::nullopt;
    char header[kHeaderSize];
    if (!recv_bytes(fd, header, sizeof header)) return std::nullopt;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
    uint32_t reply_size = 0;
    uint32_t reply_type = 0;
    std::memcpy(&reply_size, header + sizeof kMagic, 4);
    std::memcpy(&reply_type, header + sizeof kMagic + 4, 4);
    if (reply_type != type || reply_size > kMaxPayload) return std::nullopt;
    std::string body(reply_size, '\0');
    if (!recv_bytes(fd, body.data(), body.size())) return std::nullopt;
    json reply = json::parse(body, nullptr, false);
    if (reply.is_discarded()) return std::nullopt;
    return reply;
}

struct Found {
    uint64_t id = 0;
    bool floating = false;
};

// The con of our window in `node`'s subtree; a tiled one beats a floating one.
void find_window(const json& node, int pid, const std::string& title, bool floating,
                 std::optional<Found>& best) {
    auto pid_it = node.find("pid");
    auto name_it = node.find("name");
    auto id_it = node.find("id");
    if (pid_it != node.end() && pid_it->is_number_integer() && pid_it->get<int64_t>() == pid &&
        name_it != node.end() && name_it->is_string() && name_it->get<std::string>() == title &&
        id_it != node.end() && id_it->is_number_unsigned()) {
        if (!best || (best->floating && !floating)) best = Found{id_it->get<uint64_t>(), floating};
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        auto children = node.find(key);
        if (children == node.end() || !children->is_array()) continue;
        bool below_floating = floating || std::string_view(key) == "floating_nodes";
        for (const auto& child : *children) find_window(child, pid, title, below_floating, best);
    }
}

}  // namespace

std::string sway_socket_from_env() {
    const char* path = std::getenv("SWAYSOCK");
    return path != nullptr ? std::string(path) : std::string();
}

Result<void> focus_sway_window(const std::string& socket_path, int pid, const std::string& title,
                               std::chrono::milliseconds wait) {
    UniqueFd fd = connect_to(socket_path);
    if (!fd.valid()) {
        return AppError::io(fmt::format("sway's socket {} does not answer", socket_path));
    }
    auto deadline = Clock::now() + wait;
    std::optional<Found> window;
    while (true) {
        auto tree = request(fd.get(), kGetTree, "");
        if (!tree) return AppError::io("sway did not send its tree");
        window.reset();
        find_window(*tree, pid, title, false, window);
        if (window || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kRetryEvery);
    }
    if (!window) {
        return AppError::io(fmt::format("sway lists no window '{}' of process {}", title, pid));
    }
    auto reply = request(fd.get(), kRunCommand, fmt::format("[con_id={}] focus", window->id));
    if (!reply || !reply->is_array() || reply->empty()) {
        return AppError::io("sway did not answer the focus command");
    }
    const json& outcome = reply->front();
    if (outcome.value("success", false)) return {};
    return AppError::io(
        fmt::format("sway refused to focus the window: {}", outcome.value("error", "no reason")));
}

}  // namespace quorvel::platform
