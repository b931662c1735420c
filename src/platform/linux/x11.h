// The X server's view of the desktop: the foreground window (the window
// manager's active window, its process id and title, then the process's
// executable from /proc) and closing a process's windows. Each opens its own
// connection to $DISPLAY at first use, and again after the server went away;
// without an X display they report nothing. A foreground window whose process
// belongs to another user reads as no foreground window.
#pragma once

#include <memory>

#include "platform/foreground.h"
#include "platform/processes.h"

namespace quorvel::platform {

std::unique_ptr<ForegroundReader> make_x11_foreground_reader();

// Asks every top-level window of a process to close (WM_DELETE_WINDOW, and
// _NET_CLOSE_WINDOW through the window manager).
std::shared_ptr<WindowCloser> make_x11_window_closer();

}  // namespace quorvel::platform
