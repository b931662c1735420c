// The bodies of the commands through which the page reaches the window and the
// desktop: version, window theme, focus, opening a link, start at log-on, quit. Their
// table entries are in app/commands/window_commands.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command.h"
#include "db/database.h"
#include "domain/focus_block/focus_block.h"
#include "shell/shell.h"

namespace quorvel::app {

// Show, un-minimise, focus; each failure ignored. False when there is no window `main`.
bool bring_main_window_forward(shell::Shell& shell);

// Ends the program: the event loop stops and, with it, tracking and enforcement
// until the next start. `from` names who asked, for the log.
void quit_program(shell::Shell& shell, std::string_view from);

// What the user is told when a lock keeps the program running through a quit:
// "{name} is locked until {t}. Quorvel keeps running until then; quitting now
// only hides its window." The page's dialog says the same.
inline constexpr std::string_view kLockedQuitTitle = "Quorvel is locked";
std::string locked_quit_text(const domain::Lock& lock, int64_t now_ms);

// What a quit did: ended the program, or, while a lock was in force, hid the
// main window and left the program running (`kept_by`, the lock that ends last).
struct QuitOutcome {
    std::optional<domain::Lock> kept_by;
    bool hidden() const { return kept_by.has_value(); }
};

// Every Quit the user has (the page's dialog, the tray) decides here: a lock
// is a promise that only a running program keeps, so while one is in force the
// main window is hidden instead; otherwise the program ends. An error (the
// locks could not be read) ends nothing.
Result<QuitOutcome> quit_or_hide(shell::Shell& shell, const db::DbHandle& db, std::string_view from,
                                 int64_t now_ms);

// While a lock is in force Quorvel starts at log-in whatever the user chose:
// without an entry of the user's own, one is written for the lock and removed
// when no lock is in force any more. The user's choice is never changed: an
// entry written for a lock is marked in the settings (kSettingAutostartForLock)
// and does not count as theirs. Nothing to do without a start-at-log-on service.
Result<void> sync_autostart_with_locks(shell::Shell& shell, const db::DbHandle& db, int64_t now_ms);
// "true" while the log-on entry there is the one written for a lock.
inline constexpr std::string_view kSettingAutostartForLock = "quorvel:autostart_for_lock";

// "dark" and "light" exactly; anything else follows the desktop.
std::optional<shell::WindowTheme> window_theme_from(const std::optional<std::string>& theme);

// The first `count` characters (not bytes) of a UTF-8 text.
std::string first_chars(std::string_view text, size_t count);

std::string get_app_version(CommandEnv& env);
Result<void> set_window_theme(CommandEnv& env, std::optional<std::string> theme);
Result<void> focus_main_window(CommandEnv& env);
Result<void> open_url(CommandEnv& env, std::string url);
// The user's own choice: an entry written only for a lock counts as off.
Result<bool> get_autostart_enabled(CommandEnv& env);
// Switching off while a lock is in force keeps the entry until the lock ends.
Result<void> set_autostart_enabled(CommandEnv& env, bool enabled);
// True when a lock kept the program running and only its window was hidden.
// Internal "quit_app: the desktop shell is not running" when there is none.
Result<bool> quit_app(CommandEnv& env);

}  // namespace quorvel::app
