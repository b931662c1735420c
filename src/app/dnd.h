// Do-not-disturb switch and the desktop's notification banners.
#pragma once

#include "app/commands/command.h"
#include "common/result.h"
#include "db/database.h"

namespace quorvel::app {

// True only for a stored "true"; a missing key or a failed read is false.
bool get_dnd_enabled(const db::DbHandle& db);
// Stores "true" or "false"; answers the value passed.
Result<bool> set_dnd_enabled(const db::DbHandle& db, bool enabled);
// Silences (true) or allows the desktop's notifications; true when every value was written.
bool set_windows_focus_assist(CommandEnv& env, bool enabled);

}  // namespace quorvel::app
