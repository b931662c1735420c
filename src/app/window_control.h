// The bodies of the commands through which the page reaches the window and the
// desktop: version, window theme, focus, opening a link, start at log-on, quit. Their
// table entries are in app/commands/window_commands.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command.h"
#include "shell/shell.h"

namespace quorvel::app {

// Show, un-minimise, focus; each failure ignored. False when there is no window `main`.
bool bring_main_window_forward(shell::Shell& shell);

// Ends the program as the tray's Quit does: the event loop stops and, with it,
// tracking and enforcement until the next start. `from` names who asked, for the log.
void quit_program(shell::Shell& shell, std::string_view from);

// "dark" and "light" exactly; anything else follows the desktop.
std::optional<shell::WindowTheme> window_theme_from(const std::optional<std::string>& theme);

// The first `count` characters (not bytes) of a UTF-8 text.
std::string first_chars(std::string_view text, size_t count);

std::string get_app_version(CommandEnv& env);
Result<void> set_window_theme(CommandEnv& env, std::optional<std::string> theme);
Result<void> focus_main_window(CommandEnv& env);
Result<void> open_url(CommandEnv& env, std::string url);
Result<bool> get_autostart_enabled(CommandEnv& env);
Result<void> set_autostart_enabled(CommandEnv& env, bool enabled);
// Internal "quit_app: the desktop shell is not running" when there is none.
Result<void> quit_app(CommandEnv& env);

}  // namespace quorvel::app
