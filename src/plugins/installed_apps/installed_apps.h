// The installed-programs scan: the Uninstall lists of the registry, cleaned of
// updates, runtimes, drivers and uninstallers, one entry per program name,
// sorted by name. Reads no database and writes no log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "db/records/services.h"
#include "platform/registry.h"

namespace quorvel::plugins {

using db::InstalledApp;
using db::InstalledAppKind;

// The Uninstall keys, in the order they are read.
struct UninstallSource {
    platform::RegistryHive hive;
    std::string_view key;
};
inline constexpr UninstallSource kUninstallSources[] = {
    {platform::RegistryHive::LocalMachine,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {platform::RegistryHive::LocalMachine,
     "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {platform::RegistryHive::CurrentUser,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// The part of a "DisplayIcon" value before its first comma (an icon index
// follows it), trimmed; quotes stay.
std::string display_icon_path(std::string_view display_icon);

// The steps of the scan, each on its own for the tests.

// True when the name (already trimmed) is a hotfix, an update, a runtime, an
// SDK or a driver package that the list never shows.
bool is_dropped_name(std::string_view trimmed_name);
// The kind the name's words give it ("app" when none does).
InstalledAppKind kind_of(std::string_view trimmed_name);
// How much an entry looks like the program itself rather than a leftover or a
// package cache: higher wins when two entries share a name.
int32_t install_score(std::string_view install_location, std::string_view display_icon);
// The name lower-cased, its words joined by single spaces.
std::string name_key(std::string_view display_name);

std::vector<InstalledApp> scan_installed_apps(platform::Registry& registry);

}  // namespace quorvel::plugins
