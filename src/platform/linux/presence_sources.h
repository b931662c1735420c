// Every presence source this platform has, by name. The idle sources are
// probed in order and the first the session offers serves; the session-state
// sources all serve beside it where offered. A new source is one row here.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/linux/env_lookup.h"
#include "platform/presence.h"

namespace quorvel::platform {

enum class PresenceRole {
    Idle,          // tells input idleness; the first the session offers serves
    SessionState,  // tells a state of the session; each one offered serves
};

// A source by name, its role, and how one is made for a session's environment.
struct PresenceSourceMaker {
    std::string_view name;
    PresenceRole role;
    std::function<std::unique_ptr<PresenceSource>(const EnvLookup& env)> make;
};

// Every source, the idle ones in the order probed: "ext_idle_notify",
// "kde_idle", "mutter_idle", "x11_screensaver", then "logind", "screensaver".
const std::vector<PresenceSourceMaker>& presence_sources();

// The names of that role, in the table's order.
const std::vector<std::string_view>& idle_source_names();
const std::vector<std::string_view>& session_state_source_names();

// The source of that name; null for an unknown name.
std::unique_ptr<PresenceSource> make_presence_source(std::string_view name,
                                                     EnvLookup env = process_env);

// Each in its own file.
std::unique_ptr<PresenceSource> make_ext_idle_notify_source(EnvLookup env);  // idle_wayland.cpp
std::unique_ptr<PresenceSource> make_kde_idle_source(EnvLookup env);         // idle_wayland.cpp
std::unique_ptr<PresenceSource> make_x11_screensaver_source(EnvLookup env);  // idle_x11.cpp
std::unique_ptr<PresenceSource> make_mutter_idle_source(EnvLookup env);      // idle_mutter.cpp
std::unique_ptr<PresenceSource> make_logind_source(EnvLookup env);           // presence_logind.cpp
std::unique_ptr<PresenceSource> make_screensaver_source(EnvLookup env);  // presence_screensaver.cpp

}  // namespace quorvel::platform
