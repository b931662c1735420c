#include "platform/native_messaging.h"

#include <cstring>

#include <fmt/format.h>

namespace quorvel::platform::native_messaging {

namespace {

constexpr size_t kKeyLength = 64;

Json error(std::string_view text) {
    return Json{{"error", text}};
}

bool is_key(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() != kKeyLength) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool is_port(const Json& value) {
    if (!value.is_number_integer()) return false;
    auto port = value.get<int64_t>();
    return port >= 1 && port <= 65535;
}

}  // namespace

std::string frame(const Json& message) {
    std::string text = dump_json(message);
    auto length = static_cast<uint32_t>(text.size());
    std::string framed(sizeof length, '\0');
    std::memcpy(framed.data(), &length, sizeof length);
    return framed + text;
}

Reply answer(std::string_view message, const std::function<Json()>& ask_link) {
    auto request = parse_json_bounded(message);
    if (!request) return {error("the message is not JSON"), true};
    if (request->is_object()) {
        auto ask = request->find("ask");
        if (ask != request->end() && *ask == "link") return {ask_link()};
    }
    return {error(kUnknownRequest)};
}

Json relay_link_answer(std::string_view program_answer) {
    auto said = parse_json_bounded(program_answer);
    if (said && said->is_object()) {
        auto port = said->find("port");
        auto key = said->find("key");
        if (port != said->end() && key != said->end() && is_port(*port) && is_key(*key)) {
            return Json{{"port", *port}, {"key", *key}};
        }
        auto text = said->find("error");
        if (text != said->end() && text->is_string() &&
            !text->get_ref<const std::string&>().empty()) {
            return error(text->get_ref<const std::string&>());
        }
    }
    return error("Quorvel's answer could not be read");
}

}  // namespace quorvel::platform::native_messaging
