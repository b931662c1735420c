// Once per start, in the background: repair or prune tracked apps whose
// program moved or is gone, and drop barely visited sites not seen for a week.
#pragma once

#include <memory>

#include "app/tracked_app_checks.h"
#include "db/database.h"
#include "platform/file_probe.h"
#include "platform/program_entries.h"

namespace quorvel::app {

// The body of the thread quorvel-startup-cleanup: both passes, in order.
void startup_cleanup_thread(db::DbHandle db, platform::FileProbe& probe);
// Each pass logs its own failures and swallows them. `probe` tells which
// programs still exist; `kinship`, which programs are the same one (by
// default this system's desktop entries and program folders).
void auto_clean_apps(const db::DbHandle& db, platform::FileProbe& probe);
void auto_clean_apps(const db::DbHandle& db, platform::FileProbe& probe, ProgramKinship& kinship);
// The heal pass's questions, answered from the platform's entries.
std::unique_ptr<ProgramKinship> program_kinship(std::unique_ptr<platform::ProgramEntries> entries);
void auto_clean_sites(const db::DbHandle& db);

}  // namespace quorvel::app
