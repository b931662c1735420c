// The window in front from the wlroots foreign-toplevel list: the activated toplevel's app id and
// title, its program found through the desktop entry (no pid).
#pragma once

#include <memory>

#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

std::unique_ptr<ForegroundSource> make_wlr_toplevel_source(EnvLookup env = process_env);

}  // namespace quorvel::platform
