// The user's known folders.
#pragma once

#include <optional>
#include <string>

namespace quorvel::platform {

// The per-user folder this platform keeps application data in
// ($XDG_DATA_HOME, else ~/.local/share on Linux); none when it cannot be told.
std::optional<std::string> user_data_dir();

// The per-user roaming application-data folder (a Windows known folder); none
// on platforms that have no such folder.
std::optional<std::string> roaming_app_data_dir();

}  // namespace quorvel::platform
