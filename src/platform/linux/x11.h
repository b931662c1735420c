// The X server's view of the desktop: the foreground window (the window
// manager's active window, its process id and title, then the process's
// executable from /proc) and closing a process's windows. Each opens its own
// connection to $DISPLAY at first use, and again after the server went away;
// without an X display they report nothing. A foreground window whose process
// belongs to another user reads as no foreground window.
//
// The reader's status tells a desktop it cannot read from one with nothing in
// front: no X display, or, in a Wayland session, no X window active (XWayland
// clears the active window while a native Wayland window has the focus).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foreground.h"
#include "platform/processes.h"

namespace quorvel::platform {

// Reads one environment variable; none when it is unset. Tests pass their own
// rather than change the process's environment under running threads.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

std::unique_ptr<ForegroundReader> make_x11_foreground_reader(EnvLookup env = process_env);

// Asks every top-level window of a process to close (WM_DELETE_WINDOW, and
// _NET_CLOSE_WINDOW through the window manager).
std::shared_ptr<WindowCloser> make_x11_window_closer();

}  // namespace quorvel::platform
