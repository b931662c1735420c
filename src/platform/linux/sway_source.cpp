#include "platform/linux/sway_source.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/unique_fd.h"
#include "platform/linux/foreground_source_base.h"
#include "platform/linux/process_sample.h"
#include "platform/linux/sway_ipc.h"

namespace quorvel::platform {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace sway_ipc;

constexpr uint32_t kEventBit = 0x80000000u;
constexpr uint32_t kWorkspaceEvent = kEventBit | 0;
constexpr uint32_t kWindowEvent = kEventBit | 3;
constexpr uint32_t kShutdownEvent = kEventBit | 6;

uint64_t id_of(const json& node) {
    auto it = node.find("id");
    return it != node.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// A view's process id; 0 for a container that is no window or gives none.
uint32_t pid_of(const json& node) {
    auto it = node.find("pid");
    if (it == node.end() || !it->is_number_integer()) return 0;
    auto pid = it->get<int64_t>();
    return pid > 0 && pid <= INT32_MAX ? static_cast<uint32_t>(pid) : 0;
}

std::string title_of(const json& node) {
    auto it = node.find("name");
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_view(const json& node) {
    auto type = node.find("type");
    return type != node.end() && (*type == "con" || *type == "floating_con") &&
           (node.contains("app_id") || node.contains("shell") || pid_of(node) != 0);
}

template <typename Visit>
void each_node(const json& node, const Visit& visit) {
    if (!node.is_object()) return;
    visit(node);
    for (const char* key : {"nodes", "floating_nodes"}) {
        auto children = node.find(key);
        if (children == node.end() || !children->is_array()) continue;
        for (const json& child : *children) each_node(child, visit);
    }
}

// The focused node of a tree, when it is a window; none for a focused
// workspace (an empty one, or focus moved up to it).
const json* focused_view(const json& tree) {
    const json* found = nullptr;
    each_node(tree, [&](const json& node) {
        auto focused = node.find("focused");
        if (found == nullptr && focused != node.end() && *focused == true) found = &node;
    });
    return found != nullptr && is_view(*found) ? found : nullptr;
}

class SwaySource final : public ForegroundSourceBase {
  public:
    explicit SwaySource(EnvLookup env)
        : ForegroundSourceBase(FollowOn::OwnThread), env_(std::move(env)) {}
    ~SwaySource() override { stop(); }

    std::string_view name() const override { return "sway"; }

    std::optional<uint32_t> close_windows_of(uint32_t pid) override {
        if (socket_path_.empty() || lost() || pid == 0) return std::nullopt;
        auto tree = request(socket_path_, kGetTree, "");
        if (!tree) return std::nullopt;
        std::string commands;
        each_node(*tree, [&](const json& node) {
            if (!is_view(node) || pid_of(node) != pid) return;
            if (!commands.empty()) commands += "; ";
            commands += "[con_id=" + std::to_string(id_of(node)) + "] kill";
        });
        if (commands.empty()) return 0;
        auto reply = request(socket_path_, kRunCommand, commands);
        if (!reply || !reply->is_array()) return std::nullopt;
        uint32_t asked = 0;
        for (const json& result : *reply) {
            if (succeeded(result)) ++asked;
        }
        return asked;
    }

  private:
    SourceProblem open() override {
        auto socket = env_("SWAYSOCK");
        if (!socket || socket->empty()) return SourceProblem::NotOffered;
        const std::string& path = *socket;
        UniqueFd events = connect_to(path);
        if (!events.valid()) return SourceProblem::NotOffered;
        // Subscribed before the tree is read, so no change between the two is missed.
        MessageReader reader;
        if (!send_message(events.get(), kSubscribe, R"(["window","workspace","shutdown"])")) {
            return SourceProblem::NotOffered;
        }
        auto subscribed = read_reply(events.get(), reader, kSubscribe);
        if (!subscribed || !subscribed->is_object() || !succeeded(*subscribed)) {
            return SourceProblem::NotOffered;
        }
        auto tree = request(path, kGetTree, "");
        if (!tree) return SourceProblem::NotOffered;
        socket_path_ = path;
        events_ = std::move(events);
        reader_ = std::move(reader);
        set_reading_from_tree(*tree);
        return SourceProblem::None;
    }

    void close() override {
        events_.reset();
        reader_ = MessageReader();
    }

    void follow() override {
        const int fd = events_.get();
        bool open = true;
        while (true) {
            std::optional<Message> message;
            while (true) {
                if (!reader_.next(message)) return lose("the IPC stream holds no message");
                if (!message) break;
                if (message->type == kShutdownEvent) {
                    return lose("the compositor is shutting down");
                }
                handle_event(*message);
            }
            if (!open) return lose("the IPC socket closed");
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return lose("poll failed");
            }
            if (fds[1].revents != 0) return;
            open = reader_.fill(fd);
        }
    }

    void handle_event(const Message& message) {
        if (message.type != kWindowEvent && message.type != kWorkspaceEvent) return;
        json event = json::parse(message.payload, nullptr, false);
        if (!event.is_object()) return;
        auto change = event.find("change");
        if (change == event.end() || !change->is_string()) return;
        if (message.type == kWorkspaceEvent) {
            // Focus on a workspace may land on one of its windows (a window
            // event follows) or on the workspace itself when it is empty: the
            // tree tells which.
            if (*change == "focus") reread_tree();
            return;
        }
        auto container = event.find("container");
        if (container == event.end() || !container->is_object()) return;
        uint64_t id = id_of(*container);
        if (*change == "focus") {
            set_reading(id, pid_of(*container), title_of(*container));
        } else if (*change == "title") {
            if (id == 0 || id != focused_id_) return;
            set_reading(id, pid_of(*container), title_of(*container));
        } else if (*change == "close") {
            if (id == 0 || id != focused_id_) return;
            // Focus may move on before or after this event, or nowhere when it
            // was the workspace's last window.
            reread_tree();
        }
    }

    void reread_tree() {
        auto tree = request(socket_path_, kGetTree, "", stop_fd());
        // A tree that cannot be had now leaves the reading as it was; a broken
        // socket shows on the event connection.
        if (tree) set_reading_from_tree(*tree);
    }

    void set_reading_from_tree(const json& tree) {
        const json* view = focused_view(tree);
        if (view == nullptr) {
            set_reading(0, 0, {});
        } else {
            set_reading(id_of(*view), pid_of(*view), title_of(*view));
        }
    }

    void set_reading(uint64_t id, uint32_t pid, std::string title) {
        focused_id_ = id;
        publish(id != 0 ? sample_of_process(pid, std::move(title)) : std::nullopt);
    }

    EnvLookup env_;
    std::string socket_path_;  // set by open, read by close_windows_of
    // open's, then the thread's alone.
    UniqueFd events_;
    MessageReader reader_;
    uint64_t focused_id_ = 0;  // the focused window's container, 0 for none
};

}  // namespace

std::unique_ptr<ForegroundSource> make_sway_source(EnvLookup env) {
    return std::make_unique<SwaySource>(std::move(env));
}

}  // namespace quorvel::platform
