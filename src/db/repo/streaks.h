// The days that streaks are counted over: days the program was opened, and
// local days on which a completed focus session started.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "db/sqlite.h"

namespace quorvel::db {

// "%Y-%m-%d" texts as stored, newest first. The caller holds the lock.
Result<std::vector<std::string>> list_visit_days(Connection& conn);
// Each local day once; a session counts for the day on which it started.
Result<std::vector<std::string>> list_completed_focus_days(Connection& conn);

}  // namespace quorvel::db
