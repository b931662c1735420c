// The hand-over's message, the same on every platform.
#include "platform/single_instance.h"

namespace quorvel::platform {

namespace {

constexpr const char* kActivationTokenKey = "activation_token";
constexpr const char* kStartupIdKey = "startup_id";

// A token is handed to the toolkit and on to the compositor: nothing but printable ASCII.
bool plausible_token(const std::string& token) {
    if (token.empty() || token.size() > kMaxLaunchTokenSize) return false;
    for (char c : token) {
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

// An absent key leaves `out` empty; one that is there must hold a plausible token.
bool read_token(const Json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return plausible_token(out);
}

}  // namespace

std::string encode_launch(const SecondLaunch& launch) {
    Json j{{"argv", launch.argv}, {"cwd", launch.cwd}};
    // One the running instance would refuse is left out: the launch still counts.
    if (plausible_token(launch.activation_token)) j[kActivationTokenKey] = launch.activation_token;
    if (plausible_token(launch.startup_id)) j[kStartupIdKey] = launch.startup_id;
    return dump_json(j);
}

std::optional<SecondLaunch> decode_launch(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto argv = j.find("argv");
    auto cwd = j.find("cwd");
    if (argv == j.end() || !argv->is_array() || cwd == j.end() || !cwd->is_string()) {
        return std::nullopt;
    }
    SecondLaunch launch;
    for (const auto& a : *argv) {
        if (!a.is_string()) return std::nullopt;
        launch.argv.push_back(a.get<std::string>());
    }
    launch.cwd = cwd->get<std::string>();
    if (!read_token(j, kActivationTokenKey, launch.activation_token) ||
        !read_token(j, kStartupIdKey, launch.startup_id)) {
        return std::nullopt;
    }
    return launch;
}

}  // namespace quorvel::platform
