// Program icons and website icons for the page.
#pragma once

#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

std::vector<CommandEntry> icon_commands();

}  // namespace quorvel::app
