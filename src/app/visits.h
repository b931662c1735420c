// The record of the days the program was opened, for the visit streak.
#pragma once

#include "db/database.h"

namespace quorvel::app {

// Records today's visit under the lock; a failure is logged and dropped.
void record_today_visit(const db::DbHandle& db);

}  // namespace quorvel::app
