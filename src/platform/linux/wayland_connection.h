// What every Wayland client of ours does the same way: connect to the
// session's compositor socket (never letting libwayland read the process's
// environment), and a round trip that gives up after a bound.
#pragma once

#include <chrono>

#include "common/unique_fd.h"
#include "platform/linux/env_lookup.h"

struct wl_display;

namespace quorvel::platform {

// A compositor that takes longer to answer at start is treated as not offering it.
inline constexpr auto kWaylandStartTimeout = std::chrono::seconds(3);

// The socket of WAYLAND_DISPLAY (a name under XDG_RUNTIME_DIR, or a path);
// invalid when there is none or it cannot be reached.
UniqueFd connect_wayland(const EnvLookup& env);

// wl_display_roundtrip with a bound, on the caller's thread before the
// display's own thread runs; false when the compositor did not answer in time
// or the connection failed.
bool bounded_roundtrip(wl_display* display, std::chrono::milliseconds bound = kWaylandStartTimeout);

}  // namespace quorvel::platform
