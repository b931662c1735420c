// The tray icon and its menu: show the window, start or pause focus, quit;
// while a lock is in force, a first line says how long it runs (and Quit only
// hides the window).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.h"
#include "common/result.h"
#include "common/timers.h"
#include "shell/shell.h"

namespace quorvel::app {

inline constexpr std::string_view kTrayId = "quorvel-main";
inline constexpr std::string_view kStartFocusFromTray = "quorvel://start-focus-from-tray";
inline constexpr std::string_view kPauseFocusFromTray = "quorvel://pause-focus-from-tray";

inline constexpr std::string_view kTrayLockItem = "lock";

// The lock line: "Locked · N min left — {what}" (or "Locked until {t} — {what}"),
// naming the focus session or the site of the lock that ends last; none
// without a lock in force.
Result<std::optional<std::string>> tray_lock_line(const db::DbHandle& db, int64_t now_ms);

// The menu, with the lock line first when there is one.
std::vector<shell::MenuItem> tray_menu_items(const std::optional<std::string>& lock_line);

// Builds and registers the tray; Internal "tray menu: {}", "no default window
// icon" or "tray build: {}". The lock line is made again after every settings
// write (where locks are kept) and, with `timers`, each minute; the log-on entry
// is brought in step with the locks then too, and once at the build.
Result<void> build_tray(AppHandle app, Timers* timers = nullptr);

// The tray's Quit: ends the program, or while a lock is in force hides the
// window and tells the user why with a desktop notice.
void quit_from_tray(AppHandle app);

void on_tray_menu_event(AppHandle app, std::string_view item_id);
void on_tray_icon_event(AppHandle app, const shell::TrayIconEvent& event);

}  // namespace quorvel::app
