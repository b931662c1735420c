// The user's known folders.
#pragma once

#include <optional>
#include <string>

namespace quorvel::platform {

// The per-user folder this platform keeps application data in
// ($XDG_DATA_HOME, else ~/.local/share on Linux); none when it cannot be told.
std::optional<std::string> user_data_dir();

}  // namespace quorvel::platform
