// The installed-programs scan: the system's installed programs, cleaned of
// updates, runtimes, drivers and uninstallers and of programs whose files are
// gone, one entry per program name, sorted by name. Reads no database and
// writes no log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "domain/installed_apps/installed_app.h"
#include "platform/installed_programs.h"

namespace quorvel::domain {

// The steps of the scan, each on its own for the tests.

// True when the name (already trimmed) is a hotfix, an update, a runtime, an
// SDK or a driver package that the list never shows.
bool is_dropped_name(std::string_view trimmed_name);
// The kind the name's words give it ("app" when none does).
InstalledAppKind kind_of(std::string_view trimmed_name);
// How much an entry looks like the program itself rather than a leftover or a
// package cache: higher wins when two entries share a name.
int32_t install_score(std::string_view install_location, std::string_view icon_path);
// The name lower-cased, its words joined by single spaces.
std::string name_key(std::string_view display_name);

std::vector<InstalledApp> scan_installed_apps(platform::InstalledPrograms& installed);

}  // namespace quorvel::domain
