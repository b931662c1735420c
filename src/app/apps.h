// The body of the add_manual_app command.
#pragma once

#include <string>

#include "common/result.h"
#include "db/database.h"
#include "db/records/apps.h"

namespace quorvel::app {

// Trims and lower-cases the path ("path is empty" when nothing is left), names the
// app (manual_app_display_name), then stores it under one hold of the lock.
Result<db::App> add_manual_app(const db::DbHandle& db, const std::string& bundle_id,
                               const std::string& display_name);

}  // namespace quorvel::app
