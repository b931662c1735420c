// Reading the session's environment through a function, so tests pass their
// own rather than change the process's environment under running threads.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvel::platform {

// Reads one environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

}  // namespace quorvel::platform
