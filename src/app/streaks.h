// Streaks: runs of consecutive local days with a visit or a completed focus session.
#pragma once

#include "common/result.h"
#include "db/records/streaks.h"
#include "db/sqlite.h"

namespace quorvel::app {

// The caller holds the lock; these are also the bodies of the two streak commands.
// The current run ends today when today has an entry, else yesterday.
Result<db::VisitStreak> get_visit_streak(db::Connection& conn);
Result<db::FocusStreak> get_focus_streak(db::Connection& conn);

}  // namespace quorvel::app
