// The tray icon and its menu: show the window, start or pause focus, quit.
#pragma once

#include <string_view>

#include "app/services.h"
#include "common/result.h"
#include "shell/shell.h"

namespace quorvel::app {

inline constexpr std::string_view kTrayId = "quorvel-main";
inline constexpr std::string_view kStartFocusFromTray = "quorvel://start-focus-from-tray";
inline constexpr std::string_view kPauseFocusFromTray = "quorvel://pause-focus-from-tray";

// Builds and registers the tray; Internal "tray menu: {}", "no default window
// icon" or "tray build: {}".
Result<void> build_tray(AppHandle app);

void on_tray_menu_event(AppHandle app, std::string_view item_id);
void on_tray_icon_event(AppHandle app, const shell::TrayIconEvent& event);

}  // namespace quorvel::app
