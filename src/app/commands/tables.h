// The command table's parts, one per area.
#pragma once

#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

std::vector<CommandEntry> core_commands();
std::vector<CommandEntry> app_commands();
std::vector<CommandEntry> limit_commands();
std::vector<CommandEntry> focus_commands();
std::vector<CommandEntry> site_commands();
std::vector<CommandEntry> context_commands();
std::vector<CommandEntry> update_commands();
std::vector<CommandEntry> window_commands();

// Deletes a schedule and marks the monitor's copy stale (listed with the deletes).
Result<void> delete_schedule(CommandEnv& env, int64_t id);

}  // namespace quorvel::app
