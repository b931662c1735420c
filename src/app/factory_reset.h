// Back to a clean state without closing: empty tables, compact, new web-view profile.
#pragma once

#include "app/commands/command.h"
#include "common/result.h"

namespace quorvel::app {

Result<void> factory_reset(CommandEnv& env);

}  // namespace quorvel::app
