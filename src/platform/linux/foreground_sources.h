// Every foreground source this platform has, by name, in the order a session
// is probed: the Wayland compositors' own interfaces first, X11 last (it sees
// only X11 programs in a Wayland session).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

// "sway", "kwin", "gnome_shell", "wlr_toplevel", "x11".
const std::vector<std::string_view>& foreground_source_names();

// The source of that name; null for an unknown name.
std::unique_ptr<ForegroundSource> make_foreground_source(std::string_view name,
                                                         EnvLookup env = process_env);

}  // namespace quorvel::platform
