// The user's graphical session as logind records it: read from the state
// files it keeps under /run/systemd (as libsystemd's own readers do), so no
// system bus is needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

inline constexpr std::string_view kLogindStateDir = "/run/systemd";

// The leader of user `uid`'s graphical session: of the session logind names as
// the user's display session (users/UID, DISPLAY=), else of the one
// $XDG_SESSION_ID names, the LEADER= of sessions/ID, when that session is the
// user's. None when `state_dir` holds no such record.
std::optional<uint32_t> logind_session_leader(const std::string& state_dir, uint32_t uid,
                                              const EnvLookup& env);

}  // namespace quorvel::platform
