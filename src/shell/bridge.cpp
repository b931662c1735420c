/*
 * Routes commands from the page. Commands with the "plugin:" prefix pass a permission check and
 * are dispatched through a fixed table of handlers; all others go to the program's command sink.
 * Each reply is wrapped by reply_once, with a "gave no answer" error as its default.
 * EventSubscriptions hands out ids for event listeners, and event_delivery_script puts ids into
 * the script that delivers an event to the page. Replies travel as JSON text, which reply_envelope
 * splices into an {ok, value} object.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

#include "common/log.h"

namespace quorvel::shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

void answer(ReplyFn& reply, bool ok, const Json& value) {
    reply(CommandReply{ok, dump_json(value)});
}

// Returns null unless args is an object holding key, so the handlers treat missing args, a
// non-object and a missing key alike.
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

// Only letters, digits and - / : _ are allowed; e.g. "focus:changed" passes, while "a b" and ""
// fail.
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
    // Ids come from a counter that only goes up; several listeners may share one event name, each
    // with its own id.
    int64_t id = next_id_++;
    by_id_.emplace(id, std::move(event));
    return id;
}

void EventSubscriptions::unlisten(int64_t id) {
    std::lock_guard lock(mu_);
    // An unknown id is ignored, since erasing a missing key removes nothing.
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

Bridge::Bridge(CommandSink& commands, PluginHost& host, const Permissions& permissions,
               std::string app_name, std::string app_version)
    : commands_(commands),
      host_(host),
      permissions_(permissions),
      app_name_(std::move(app_name)),
      app_version_(std::move(app_version)) {}

std::string Bridge::not_found_text(std::string_view command) {
    return fmt::format("command {} not found", command);
}

std::string Bridge::not_allowed_text(std::string_view command) {
    return fmt::format("{} not allowed on window \"main\": no permission grants it", command);
}

void Bridge::invoke(std::string_view command, const Json* args, ReplyFn reply) {
    // Commands may answer later from a worker thread; the page hears exactly once.
    reply = reply_once(
        std::move(reply),
        CommandReply{false, dump_json(Json(fmt::format("command {} gave no answer", command)))});
    // The prefix match is exact, so a "plugin:" command never reaches the command sink, even when
    // the table has no entry for it.
    if (command.starts_with(kPluginPrefix)) {
        invoke_plugin(command, args, reply);
        return;
    }
    // The program's own commands are outside the permission system.
    CommandCall call{command, args};
    // A false return means the sink did not take the command; "not found" then goes through the
    // same wrapped reply.
    if (!commands_.invoke(call, reply)) answer(reply, false, Json(not_found_text(command)));
}

namespace {

// One plugin command: the shell's side of it, answering through `reply`.
struct PluginCommand {
    std::string_view id;  // "plugin:" stripped, e.g. "event|listen"
    void (*run)(Bridge& bridge, PluginHost& host, const Permissions& permissions,
                std::string_view command, const Json* args, ReplyFn& reply);
};

void event_listen(Bridge& bridge, PluginHost&, const Permissions&, std::string_view command,
                  const Json* args, ReplyFn& reply) {
    auto event = text_arg(args, "event");
    if (!event || !EventSubscriptions::valid_event_name(*event)) {
        answer(reply, false, Json(bad_args(command, "event", "an event name")));
        return;
    }
    answer(reply, true, Json(bridge.subscriptions().listen(std::move(*event))));
}

void event_unlisten(Bridge& bridge, PluginHost&, const Permissions&, std::string_view command,
                    const Json* args, ReplyFn& reply) {
    const Json* v = member(args, "eventId");
    // eventId must be a JSON integer; a string such as "3" is refused.
    if (v == nullptr || !v->is_number_integer()) {
        answer(reply, false, Json(bad_args(command, "eventId", "an integer")));
        return;
    }
    bridge.subscriptions().unlisten(v->get<int64_t>());
    answer(reply, true, Json(nullptr));
}

void notification_is_granted(Bridge&, PluginHost& host, const Permissions&, std::string_view,
                             const Json*, ReplyFn& reply) {
    answer(reply, true, Json(host.notification_permission_granted()));
}

void notification_request(Bridge&, PluginHost& host, const Permissions&, std::string_view,
                          const Json*, ReplyFn& reply) {
    // The answer is the same query is_permission_granted uses, put as the text "granted" or
    // "denied".
    answer(reply, true, Json(host.notification_permission_granted() ? "granted" : "denied"));
}

void notification_notify(Bridge& bridge, PluginHost& host, const Permissions&,
                         std::string_view command, const Json* args, ReplyFn& reply) {
    // Title and body come from args.options when it is present, else from args itself; e.g.
    // {"title":"Hi"} works without an options wrapper.
    const Json* options = member(args, "options");
    if (options == nullptr) options = args;
    auto title = text_arg(options, "title");
    if (!title) {
        answer(reply, false, Json(bad_args(command, "title", "a string")));
        return;
    }
    auto shown = host.show_notification(*title, text_arg(options, "body").value_or(""));
    if (!shown) {
        // The warning is logged only when first_notice_failure returns true; the page gets the
        // error every time.
        if (bridge.first_notice_failure()) {
            log::get("shell")->warn(
                "[notification] the desktop could not show a notice ({}); notices are shown in "
                "the window",
                shown.error().message());
        }
        answer(reply, false, Json(shown.error().message()));
        return;
    }
    answer(reply, true, Json(nullptr));
}

void dialog_open(Bridge&, PluginHost& host, const Permissions&, std::string_view, const Json* args,
                 ReplyFn& reply) {
    const Json* options = member(args, "options");
    // When options is missing, an empty object is passed; any other value goes on as it is.
    Json opts = options != nullptr ? *options : Json::object();
    // The callback holds its own copy of the reply and answers whenever open_file_dialog calls it,
    // which may be after dialog_open has returned.
    host.open_file_dialog(opts, [reply](Json chosen) mutable {
        reply(CommandReply{true, dump_json(chosen)});
    });
}

void opener_open_url(Bridge&, PluginHost& host, const Permissions& permissions,
                     std::string_view command, const Json* args, ReplyFn& reply) {
    auto url = text_arg(args, "url");
    if (!url) {
        answer(reply, false, Json(bad_args(command, "url", "a string")));
        return;
    }
    // The URL is checked before anything is opened, and the refusal names the URL.
    if (!permissions.opener_allows(*url)) {
        answer(reply, false, Json(fmt::format("Not allowed to open url {}", *url)));
        return;
    }
    auto opened = host.open_url(*url);
    if (!opened) {
        answer(reply, false, Json(opened.error().message()));
        return;
    }
    answer(reply, true, Json(nullptr));
}

void app_version(Bridge& bridge, PluginHost&, const Permissions&, std::string_view, const Json*,
                 ReplyFn& reply) {
    answer(reply, true, Json(bridge.app_version()));
}

void app_name(Bridge& bridge, PluginHost&, const Permissions&, std::string_view, const Json*,
              ReplyFn& reply) {
    answer(reply, true, Json(bridge.app_name()));
}

// Ids are matched exactly against the command without "plugin:"; a granted id that is not listed
// here gets "not available in this shell".
constexpr PluginCommand kPluginCommands[] = {
    {"event|listen", event_listen},
    {"event|unlisten", event_unlisten},
    {"notification|is_permission_granted", notification_is_granted},
    {"notification|request_permission", notification_request},
    {"notification|notify", notification_notify},
    {"dialog|open", dialog_open},
    {"opener|open_url", opener_open_url},
    {"app|version", app_version},
    {"app|name", app_name},
};

}  // namespace

void Bridge::invoke_plugin(std::string_view command, const Json* args, ReplyFn& reply) {
    std::string_view id = command.substr(kPluginPrefix.size());
    // Permission is checked before the table lookup, so an unlisted command without a grant reads
    // as not allowed rather than not available.
    if (!permissions_.allows(id)) {
        log::get("shell")->debug("[bridge] refused {}", command);
        answer(reply, false, Json(not_allowed_text(command)));
        return;
    }
    for (const PluginCommand& entry : kPluginCommands) {
        if (entry.id == id) {
            entry.run(*this, host_, permissions_, command, args, reply);
            return;
        }
    }
    answer(reply, false,
           Json(fmt::format("plugin command {} is not available in this shell", command)));
}

std::string reply_envelope(const CommandReply& reply) {
    // The body is already JSON text; splice it in rather than parse it again.
    return fmt::format("{{\"ok\":{},\"value\":{}}}", reply.ok ? "true" : "false",
                       reply.body.empty() ? "null" : reply.body);
}

std::string event_delivery_script(std::string_view event, const Json& payload,
                                  const std::vector<int64_t>& ids) {
    // The message carries the event, its payload and the ids; the && guard makes the script do
    // nothing when window.__QUORVEL_INTERNAL__ is not defined.
    Json message{{"event", event}, {"payload", payload}, {"ids", ids}};
    return fmt::format("window.__QUORVEL_INTERNAL__ && window.__QUORVEL_INTERNAL__.deliver({});",
                       dump_json(message));
}

}  // namespace quorvel::shell
