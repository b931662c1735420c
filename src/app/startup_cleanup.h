// Once per start, in the background: repair or prune tracked apps whose
// program moved or is gone, and drop barely visited sites not seen for a week.
#pragma once

#include "db/database.h"
#include "platform/file_probe.h"

namespace quorvel::app {

// The body of the thread quorvel-startup-cleanup: both passes, in order.
void startup_cleanup_thread(db::DbHandle db, platform::FileProbe& probe);
// Each pass logs its own failures and swallows them. `probe` tells which
// programs still exist.
void auto_clean_apps(const db::DbHandle& db, platform::FileProbe& probe);
void auto_clean_sites(const db::DbHandle& db);

}  // namespace quorvel::app
