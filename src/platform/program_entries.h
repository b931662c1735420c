// Who a program is beyond its path: the launcher entries that start it (on
// Linux, desktop entries), and the folders where many unrelated programs lie
// side by side. Paths are program keys: lower-cased, as they are stored.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

struct LauncherEntry {
    // "tool.desktop"
    std::string file_id;
    // The window class the entry declares its windows have; empty when none.
    std::string window_class;
    bool operator==(const LauncherEntry&) const = default;
};

class ProgramEntries {
  public:
    virtual ~ProgramEntries() = default;
    // Whether `folder` holds the programs of many packages (/usr/bin).
    virtual bool is_shared_folder(std::string_view folder) = 0;
    // The entries that start `program`, or started it before it was removed.
    virtual std::vector<LauncherEntry> entries_of(std::string_view program) = 0;
};

// This system's entries, read once on first use.
std::unique_ptr<ProgramEntries> make_program_entries();

}  // namespace quorvel::platform
