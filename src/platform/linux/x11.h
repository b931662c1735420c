// The X server's view of the desktop: the foreground window (the window
// manager's active window, its process and title, then the process's
// executable from /proc) and closing a process's windows. A foreground window
// whose process belongs to another user reads as no foreground window.
#pragma once

#include <memory>

#include "platform/foreground.h"
#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"
#include "platform/processes.h"

namespace quorvel::platform {

// Follows the active window on a connection and thread of its own, told of
// each change by the server. Not offered without a usable $DISPLAY; Lost once
// the server goes away.
std::unique_ptr<ForegroundSource> make_x11_source(EnvLookup env = process_env);

// The session's reader with the X11 source alone, for callers that want the X
// server's window in front whatever else the session offers.
std::unique_ptr<ForegroundReader> make_x11_foreground_reader(EnvLookup env = process_env);

// Asks every top-level window of a process to close (WM_DELETE_WINDOW, and
// _NET_CLOSE_WINDOW through the window manager). Connects to $DISPLAY at first
// use, and again after the server went away.
std::shared_ptr<WindowCloser> make_x11_window_closer();

}  // namespace quorvel::platform
