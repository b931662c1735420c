// Every foreground source this platform has, in the order a session is
// probed: the Wayland compositors' own interfaces first, X11 last (it sees
// only X11 programs in a Wayland session). A new source is one row here.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

// A source by name, and how one is made for a session's environment.
struct ForegroundSourceMaker {
    std::string_view name;
    std::function<std::unique_ptr<ForegroundSource>(const EnvLookup& env)> make;
};

// "sway", "kwin", "gnome_shell", "wlr_toplevel", "x11".
const std::vector<ForegroundSourceMaker>& foreground_sources();

// The source of that name; null for an unknown name.
std::unique_ptr<ForegroundSource> make_foreground_source(std::string_view name,
                                                         EnvLookup env = process_env);

}  // namespace quorvel::platform
