// The window in front from our GNOME Shell extension (data/gnome-shell/),
// which answers on the shell's bus name: the focused window, a signal on each
// change, a goodbye when the shell turns it off, and a close method. When the
// running shell has not loaded it, start() enables it for the user. The source
// serves wherever GNOME Shell runs and follows the extension from then on:
// state() says when it needs installing or loads at the next log-in, and
// nothing is in front while it is off (the shell turns extensions off while
// the screen is locked); it serves again the moment the extension answers.
#pragma once

#include <memory>

#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

std::unique_ptr<ForegroundSource> make_gnome_shell_source(EnvLookup env = process_env);

}  // namespace quorvel::platform
