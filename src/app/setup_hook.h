// What runs once the window `main` exists: the background services, the window
// colour, the tray; and what a second launch and a close of the window do to the
// running instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "app/services.h"
#include "common/result.h"
#include "shell/desktop.h"
#include "shell/shell.h"

namespace quorvel::app {

using StartInstant = std::chrono::steady_clock::time_point;

// Whole milliseconds since the start instant.
int64_t elapsed_ms(StartInstant start);

// Called once on the main thread after the window `main` is created: sets
// the window's colour, then leaves to the shell, for after the window's first
// frame, starting `services` in their order, the start-up threads and the
// tray. An error, then or later, ends the process.
Result<void> setup_hook(AppHandle app, Services& services, const SetupDeps& deps,
                        StartInstant start);

// A second launch handed over its command line and working folder: the window
// comes forward and, when a link among the arguments names one of its pages
// (see linked_page), shows that page. Nothing else in them is read.
void on_second_instance(AppHandle app, shell::DesktopShell& desktop,
                        const std::vector<std::string>& argv, const std::string& cwd);

inline constexpr std::string_view kBackgroundNoticeTitle = "Quorvel is still running";
inline constexpr std::string_view kBackgroundNoticeBody =
    "Closing the window keeps tracking, limits, schedules and blocks going. To stop them, open "
    "Quorvel again and choose Quit Quorvel in the menu at the foot of the sidebar, or press "
    "Ctrl+Q.";

// The window manager's close hid the window `main`. The first such close ever
// tells the user that Quorvel keeps running and how to quit; a notice that
// could not be shown is tried again at the next close.
void on_main_window_closed(AppHandle app);

// The window's background before the page paints, from the setting `theme`.
Rgba startup_window_colour(const db::DbHandle& db, shell::Shell& shell);

// Reading is off only when the setting was read and is exactly "false".
bool address_bar_reading_from_setting(const Result<std::optional<std::string>>& stored);

}  // namespace quorvel::app
