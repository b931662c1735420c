// The hand-over's message, the same on every platform.
#include "platform/single_instance.h"

namespace quorvel::platform {

std::string encode_launch(const SecondLaunch& launch) {
    return dump_json(Json{{"argv", launch.argv}, {"cwd", launch.cwd}});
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
    return launch;
}

}  // namespace quorvel::platform
