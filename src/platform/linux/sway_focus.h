// Bringing a window of ours to the front on sway. Sway answers a window's own
// request for the focus by marking it urgent (its default), and a launch from a
// terminal has no activation token to ask with anyway; the IPC socket of the
// user's session focuses any window it is asked to.
#pragma once

#include <chrono>
#include <string>

#include "common/result.h"

namespace quorvel::platform {

// The session's sway IPC socket (SWAYSOCK); empty outside a sway session.
std::string sway_socket_from_env();

// Focuses the window of process `pid` titled `title` through the sway at
// `socket_path`: in front of its tabs, on its workspace. A window just shown
// may not be listed yet, so the tree is read again until `wait` has passed. A
// tiled window is preferred to a floating one (a dialog of the same title).
// An error says why nothing was focused.
Result<void> focus_sway_window(const std::string& socket_path, int pid, const std::string& title,
                               std::chrono::milliseconds wait);

}  // namespace quorvel::platform
