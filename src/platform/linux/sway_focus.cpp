#include "platform/linux/sway_focus.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/linux/sway_ipc.h"

namespace quorvel::platform {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kRetryEvery = std::chrono::milliseconds(50);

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
    auto deadline = Clock::now() + wait;
    std::optional<Found> window;
    while (true) {
        auto tree = sway_ipc::request(socket_path, sway_ipc::kGetTree, "");
        if (!tree) return AppError::io("sway did not send its tree");
        window.reset();
        find_window(*tree, pid, title, false, window);
        if (window || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kRetryEvery);
    }
    if (!window) {
        return AppError::io(fmt::format("sway lists no window '{}' of process {}", title, pid));
    }
    auto reply = sway_ipc::request(socket_path, sway_ipc::kRunCommand,
                                   fmt::format("[con_id={}] focus", window->id));
    if (!reply || !reply->is_array() || reply->empty()) {
        return AppError::io("sway did not answer the focus command");
    }
    const json& outcome = reply->front();
    if (sway_ipc::succeeded(outcome)) return {};
    return AppError::io(
        fmt::format("sway refused to focus the window: {}", outcome.value("error", "no reason")));
}

}  // namespace quorvel::platform
