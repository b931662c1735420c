// The command table's parts, one per area.
#pragma once

#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

// command_table calls each of these once, when its table is first built, and moves the returned
// entries into it.
std::vector<CommandEntry> core_commands();
std::vector<CommandEntry> app_commands();
std::vector<CommandEntry> limit_commands();
std::vector<CommandEntry> focus_commands();
std::vector<CommandEntry> site_commands();
std::vector<CommandEntry> context_commands();
std::vector<CommandEntry> update_commands();
std::vector<CommandEntry> window_commands();

}  // namespace quorvel::app
