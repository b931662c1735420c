// Whether the foreground monitor can measure at all, and whether it can tell
// that the user is away.
#include "app/commands/monitor_commands.h"

#include <string_view>

namespace quorvel::app {

namespace {

// "measuring"; "partial" while a source reads some windows and the message
// says what the rest needs; "paused" while none reads any.
std::string_view status_name(const platform::ForegroundStatus& status) {
    if (!status.message) return "measuring";
    return status.source.empty() ? "paused" : "partial";
}

// The reader's latest status; it never waits on a running sample, so this
// stays on the event loop.
Json get_monitor_status(CommandEnv& env) {
    // Without a reader nothing is ever in front: nothing can be read either.
    auto status = env.platform.foreground
                      ? env.platform.foreground->status()
                      : platform::ForegroundStatus{{}, std::string(platform::kNoDisplayMessage)};
    // Presence: what tells whether the user is at the computer (none: time
    // away is counted), and whether they are now.
    std::string presence = env.platform.presence ? env.platform.presence->source_names() : "";
    auto away = env.platform.presence ? env.platform.presence->absence() : platform::Absence::None;
    return Json{{"status", status_name(status)},
                {"source", status.source.empty() ? Json(nullptr) : Json(status.source)},
                {"message", status.message ? Json(*status.message) : Json(nullptr)},
                {"presence_source", presence.empty() ? Json(nullptr) : Json(presence)},
                {"away", std::string(platform::absence_name(away))}};
}

}  // namespace

std::vector<CommandEntry> monitor_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&get_monitor_status>("get_monitor_status", {}));
    return t;
}

}  // namespace quorvel::app
