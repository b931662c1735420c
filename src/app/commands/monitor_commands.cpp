// Whether the foreground monitor can measure at all, and whether it can tell
// that the user is away.
#include "app/commands/monitor_commands.h"

#include <string_view>

namespace quorvel::app {

namespace {

std::string_view status_name(platform::ForegroundStatus status) {
    switch (status) {
        case platform::ForegroundStatus::Measuring:
            return "measuring";
        case platform::ForegroundStatus::NoDisplay:
            return "no_display";
        case platform::ForegroundStatus::NoWaylandSource:
            return "no_wayland_source";
        case platform::ForegroundStatus::NeedsGnomeExtension:
            return "needs_gnome_extension";
        case platform::ForegroundStatus::GnomeExtensionAtLogIn:
            return "gnome_extension_at_log_in";
    }
    return "measuring";
}

// The reader's latest status; it never waits on a running sample, so this
// stays on the event loop.
Json get_monitor_status(CommandEnv& env) {
    // Without a reader nothing is ever in front: nothing can be read either.
    auto status = env.platform.foreground ? env.platform.foreground->status()
                                          : platform::ForegroundStatus::NoDisplay;
    auto message = platform::foreground_status_message(status);
    auto source =
        env.platform.foreground ? env.platform.foreground->source_name() : std::string_view();
    // Presence: what tells whether the user is at the computer (none: time
    // away is counted), and whether they are now.
    std::string presence = env.platform.presence ? env.platform.presence->source_names() : "";
    auto away = env.platform.presence ? env.platform.presence->absence() : platform::Absence::None;
    return Json{{"status", status_name(status)},
                {"source", source.empty() ? Json(nullptr) : Json(std::string(source))},
                {"message", message ? Json(*message) : Json(nullptr)},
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
