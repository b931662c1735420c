// The user's known folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quorvel::platform {

// The per-user folder this platform keeps application data in
// ($XDG_DATA_HOME, else ~/.local/share on Linux); none when it cannot be told.
std::optional<std::string> user_data_dir();

// The system's data folders, which hold applications/, icons/ and what
// programs install under share/: those of $XDG_DATA_DIRS (absolute ones only;
// /usr/local/share and /usr/share when none), then those of the Flatpak
// installations and of Snap that a session started without their additions lacks.
std::vector<std::string> system_data_dirs();

// The per-user folder for caches that may be thrown away ($XDG_CACHE_HOME,
// else ~/.cache on Linux); none when it cannot be told. Never a folder other
// users can write to, unlike the temporary folder.
std::optional<std::string> user_cache_dir();

// The per-user roaming application-data folder (a Windows known folder); none
// on platforms that have no such folder.
std::optional<std::string> roaming_app_data_dir();

// Makes `path` a folder only this user can enter, or checks that it is one:
// a missing folder is made with mode 0700 (its parent must exist); an existing
// one is accepted only when it is a folder, not a link to one, owned by this
// user, with mode 0700. Nothing is changed on a refused one. The error says
// why it cannot be used.
Result<void> ensure_private_folder(const std::string& path);

}  // namespace quorvel::platform
