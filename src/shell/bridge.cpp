#include "shell/bridge.h"

#include <fmt/format.h>

#include "common/log.h"

namespace quorvel::shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

void answer(app::ReplyFn& reply, bool ok, const Json& value) {
    reply(app::CommandReply{ok, dump_json(value)});
}

const Json* member(const Json* args, std::string_view key) {
    if (args == nullptr || !args->is_object()) return nullptr;
    auto it = args->find(key);
    return it == args->end() ? nullptr : &*it;
}

std::optional<std::string> text_arg(const Json* args, std::string_view key) {
    const Json* v = member(args, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::string bad_args(std::string_view command, std::string_view key, std::string_view expected) {
    return fmt::format("invalid args `{}` for command `{}`: expected {}", key, command, expected);
}

}  // namespace

bool EventSubscriptions::valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    for (char c : event) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

int64_t EventSubscriptions::listen(std::string event) {
    std::lock_guard lock(mu_);
    int64_t id = next_id_++;
    by_id_.emplace(id, std::move(event));
    return id;
}

void EventSubscriptions::unlisten(int64_t id) {
    std::lock_guard lock(mu_);
    by_id_.erase(id);
}

std::vector<int64_t> EventSubscriptions::listeners_of(std::string_view event) const {
    std::lock_guard lock(mu_);
    std::vector<int64_t> ids;
    for (const auto& [id, name] : by_id_) {
        if (name == event) ids.push_back(id);
    }
    return ids;
}

void EventSubscriptions::clear() {
    std::lock_guard lock(mu_);
    by_id_.clear();
}

Bridge::Bridge(app::Dispatcher& dispatcher, PluginHost& host, const Permissions& permissions,
               std::string app_version)
    : dispatcher_(dispatcher),
      host_(host),
      permissions_(permissions),
      app_version_(std::move(app_version)) {}

std::string Bridge::not_found_text(std::string_view command) {
    return fmt::format("command {} not found", command);
}

std::string Bridge::not_allowed_text(std::string_view command) {
    return fmt::format("{} not allowed on window \"main\": no permission grants it", command);
}

void Bridge::invoke(std::string_view command, const Json* args, app::ReplyFn reply) {
    if (command.starts_with(kPluginPrefix)) {
        invoke_plugin(command, args, reply);
        return;
    }
    // The program's own commands are outside the permission system.
    app::CommandCall call{command, args};
    if (!dispatcher_.invoke(call, reply)) answer(reply, false, Json(not_found_text(command)));
}

void Bridge::invoke_plugin(std::string_view command, const Json* args, app::ReplyFn& reply) {
    std::string_view id = command.substr(kPluginPrefix.size());
    if (!permissions_.allows(id)) {
        log::get("shell")->debug("[bridge] refused {}", command);
        answer(reply, false, Json(not_allowed_text(command)));
        return;
    }
    if (id == "event|listen") {
        auto event = text_arg(args, "event");
        if (!event || !EventSubscriptions::valid_event_name(*event)) {
            answer(reply, false, Json(bad_args(command, "event", "an event name")));
            return;
        }
        answer(reply, true, Json(subscriptions_.listen(std::move(*event))));
    } else if (id == "event|unlisten") {
        const Json* v = member(args, "eventId");
        if (v == nullptr || !v->is_number_integer()) {
            answer(reply, false, Json(bad_args(command, "eventId", "an integer")));
            return;
        }
        subscriptions_.unlisten(v->get<int64_t>());
        answer(reply, true, Json(nullptr));
    } else if (id == "notification|is_permission_granted") {
        answer(reply, true, Json(host_.notification_permission_granted()));
    } else if (id == "notification|request_permission") {
        answer(reply, true, Json(host_.notification_permission_granted() ? "granted" : "denied"));
    } else if (id == "notification|notify") {
        const Json* options = member(args, "options");
        if (options == nullptr) options = args;
        auto title = text_arg(options, "title");
        if (!title) {
            answer(reply, false, Json(bad_args(command, "title", "a string")));
            return;
        }
        auto shown = host_.show_notification(*title, text_arg(options, "body").value_or(""));
        if (!shown) {
            answer(reply, false, Json(shown.error().message));
            return;
        }
        answer(reply, true, Json(nullptr));
    } else if (id == "dialog|open") {
        const Json* options = member(args, "options");
        Json opts = options != nullptr ? *options : Json::object();
        host_.open_file_dialog(opts, [reply](Json chosen) mutable {
            reply(app::CommandReply{true, dump_json(chosen)});
        });
    } else if (id == "opener|open_url") {
        auto url = text_arg(args, "url");
        if (!url) {
            answer(reply, false, Json(bad_args(command, "url", "a string")));
            return;
        }
        if (!permissions_.opener_allows(*url)) {
            answer(reply, false, Json(fmt::format("Not allowed to open url {}", *url)));
            return;
        }
        auto opened = host_.open_url(*url);
        if (!opened) {
            answer(reply, false, Json(opened.error().message));
            return;
        }
        answer(reply, true, Json(nullptr));
    } else if (id == "app|version") {
        answer(reply, true, Json(app_version_));
    } else if (id == "app|name") {
        answer(reply, true, Json(std::string(app::kProductName)));
    } else {
        answer(reply, false,
               Json(fmt::format("plugin command {} is not available in this shell", command)));
    }
}

std::string reply_envelope(const app::CommandReply& reply) {
    // The body is already JSON text; splice it in rather than parse it again.
    return fmt::format("{{\"ok\":{},\"value\":{}}}", reply.ok ? "true" : "false",
                       reply.body.empty() ? "null" : reply.body);
}

std::string event_delivery_script(std::string_view event, const Json& payload,
                                  const std::vector<int64_t>& ids) {
    Json message{{"event", event}, {"payload", payload}, {"ids", ids}};
    return fmt::format("window.__QUORVEL_INTERNAL__ && window.__QUORVEL_INTERNAL__.deliver({});",
                       dump_json(message));
}

}  // namespace quorvel::shell
