// The table entries of the window, URL, version, start-at-log-on and quit commands.
#include "app/window_control.h"

#include "app/commands/tables.h"

namespace quorvel::app {

std::vector<CommandEntry> window_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&get_app_version>("get_app_version", {}));
    t.push_back(command<&set_window_theme>("set_window_theme", {"theme"}));
    t.push_back(command<&focus_main_window>("focus_main_window", {}));
    t.push_back(command<&open_url>("open_url", {"url"}));
    // The start-at-log-on entry is a file; a read waits for the writes before it.
    t.push_back(command<&get_autostart_enabled>("get_autostart_enabled", {}, Runs::Ordered));
    t.push_back(
        command<&set_autostart_enabled>("set_autostart_enabled", {"enabled"}, Runs::Ordered));
    // On the loop's thread, where the window is hidden when a lock keeps the program.
    t.push_back(command<&quit_app>("quit_app", {}));
    return t;
}

}  // namespace quorvel::app
