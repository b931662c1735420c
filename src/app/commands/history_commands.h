// The browser-history commands.
#pragma once

#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

std::vector<CommandEntry> history_commands();

}  // namespace quorvel::app
