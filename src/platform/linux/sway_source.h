// The window in front from sway's IPC socket (SWAYSOCK): window focus events carry the pid, app id
// or X11 class and title; closes through [con_id=N] kill.
#pragma once

#include <memory>

#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

std::unique_ptr<ForegroundSource> make_sway_source(EnvLookup env = process_env);

}  // namespace quorvel::platform
