// The desktop entries that start a program, and the folders that many
// programs share, read from the folders given rather than the session's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_entries.h"

namespace quorvel::platform {

// Entries from the applications/ folders `apps_dirs` (all of them: an entry
// that another of the same id hides still tells which program it was for),
// bare Exec names looked up on `path_env`; `home` places the user's own
// program folders (~/.local/bin, ~/bin).
std::unique_ptr<ProgramEntries> make_program_entries(std::vector<std::string> apps_dirs,
                                                     std::string path_env,
                                                     std::optional<std::string> home);

}  // namespace quorvel::platform
