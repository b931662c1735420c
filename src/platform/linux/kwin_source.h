// The window in front from a KWin script loaded through org.kde.kwin.Scripting
// that reports each activation to our connection's unique name, and closes windows on request
// through a one-shot script; unloaded on stop.
#pragma once

#include <memory>

#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

// The script is $QUORVEL_KWIN_SCRIPT when set (the build tree, tests), else
// quorvel/kwin/quorvel-foreground.js under the system's data folders.
std::unique_ptr<ForegroundSource> make_kwin_source(EnvLookup env = process_env);

}  // namespace quorvel::platform
