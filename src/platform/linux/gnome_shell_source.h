// The window in front from our GNOME Shell extension (data/gnome-shell/),
// which answers on the shell's bus name: the focused window, a signal on each
// change, and a close method. When the running shell has not loaded it, start()
// enables it for the user and tells whether it loads at the next log-in.
#pragma once

#include <memory>

#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

std::unique_ptr<ForegroundSource> make_gnome_shell_source(EnvLookup env = process_env);

}  // namespace quorvel::platform
