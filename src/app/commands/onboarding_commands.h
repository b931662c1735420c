// The installed-programs scan and the onboarding import, as commands.
#pragma once

#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

std::vector<CommandEntry> installed_app_commands();

}  // namespace quorvel::app
