// Whether the foreground monitor can measure at all.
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
        case platform::ForegroundStatus::WaylandWindow:
            return "wayland_window";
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
    return Json{{"status", status_name(status)},
                {"message", message ? Json(*message) : Json(nullptr)}};
}

}  // namespace

std::vector<CommandEntry> monitor_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&get_monitor_status>("get_monitor_status", {}));
    return t;
}

}  // namespace quorvel::app
