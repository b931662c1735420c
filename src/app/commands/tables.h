// The command table's parts, one per area.
#pragma once

#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

std::vector<CommandSpec> core_commands();
std::vector<CommandSpec> app_commands();
std::vector<CommandSpec> focus_commands();
std::vector<CommandSpec> site_commands();
std::vector<CommandSpec> context_commands();
std::vector<CommandSpec> update_commands();
std::vector<CommandSpec> window_commands();

}  // namespace quorvel::app
