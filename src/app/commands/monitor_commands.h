// Whether the foreground monitor can measure at all.
#pragma once

#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

std::vector<CommandEntry> monitor_commands();

}  // namespace quorvel::app
