// The program behind a Wayland app id, for sources that give no process id:
// the desktop entry the app id names, and the program its Exec line starts,
// keyed the way the process list keys it (a Flatpak app by its launcher).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

// The applications/ folders looked in, the user's first: $XDG_DATA_HOME (else
// ~/.local/share), then the system's data folders.
std::vector<std::string> application_dirs(const EnvLookup& env);

// The program of the entry `app_id` names in `apps_dirs` (applications/
// folders, first one wins for a desktop file id; "sub/x.desktop" is the id
// "sub-x.desktop"). Tried in turn: the file id APP_ID.desktop, an entry whose
// StartupWMClass is the app id, then both again with ASCII case set aside
// (X11 classes are often capitalised where the file id is not). An entry
// counts only when it is an Application, not Hidden, and its Exec program is
// found on `path_env`. None when no entry gives a program.
std::optional<std::string> program_of_app_id(std::string_view app_id,
                                             const std::vector<std::string>& apps_dirs,
                                             std::string_view path_env);

}  // namespace quorvel::platform
