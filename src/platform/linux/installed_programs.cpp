// The installed programs on Linux: the applications the desktop entries show.
// The user's own entries ($XDG_DATA_HOME/applications) hide the system's
// ($XDG_DATA_DIRS with the Flatpak and Snap folders, each with applications/)
// of the same desktop file id. Each shown application is one program:
//   display name      its Name (not a translation)
//   publisher         an X-...-Vendor value, when the entry has one
//   install location  the folder of the program its Exec line starts
//   icon path         that program's path
// Linux keeps no list of executables by program name: a bare name is left to
// the icon lookup's folder search.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "platform/installed_programs.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/desktop_entry_files.h"

namespace quorvel::platform {

namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<fs::path> user_data_dirs() {
    std::string home_data = env_or_empty("XDG_DATA_HOME");
    if (!home_data.empty() && home_data.front() == '/') return {fs::path(home_data)};
    std::string home = env_or_empty("HOME");
    if (home.empty() || home.front() != '/') return {};
    return {fs::path(home) / ".local" / "share"};
}

std::string vendor_of(const DesktopEntry& entry) {
    for (const auto& [key, value] : entry.values) {
        if (key.starts_with("X-") && key.ends_with("-Vendor")) return entry.text(key).value_or("");
    }
    return "";
}

// Adds the shown applications of one applications folder. `seen` holds the
// ids met in folders that take precedence: an id there hides this folder's
// entry, even when that entry hides itself (NoDisplay, Hidden).
void add_entries(std::vector<InstalledProgram>& out, const fs::path& apps,
                 std::set<std::string>& seen, std::string_view path_env) {
    for (const DesktopEntryFile& file : desktop_entry_files(apps.string())) {
        if (!seen.insert(file.id).second) continue;
        auto entry = read_desktop_entry(file.path);
        if (!entry || entry->text("Type") != "Application" || entry->flag("NoDisplay") ||
            entry->flag("Hidden")) {
            continue;
        }
        if (auto try_exec = entry->text("TryExec")) {
            // The entry itself says it is stale when this program is missing.
            if (!resolve_program({*try_exec}, path_env)) continue;
        }
        InstalledProgram program;
        program.display_name = to_valid_utf8(entry->text("Name").value_or(""));
        program.publisher = to_valid_utf8(vendor_of(*entry));
        std::optional<std::string> exe;
        if (auto exec = entry->text("Exec")) {
            if (auto args = split_exec(*exec)) exe = resolve_program(*args, path_env);
        }
        if (exe) {
            program.install_location = to_valid_utf8(fs::path(*exe).parent_path().string());
            program.icon_path = to_valid_utf8(*exe);
        }
        out.push_back(std::move(program));
    }
}

class DesktopEntryPrograms final : public InstalledPrograms {
  public:
    std::vector<InstalledProgram> programs() override {
        std::string path_env = env_or_empty("PATH");
        if (path_env.empty()) path_env = "/usr/local/bin:/usr/bin:/bin";
        // The user's folder is read first, for its ids to hide the system's;
        // the system's programs still come first, as the ones a tie keeps.
        std::set<std::string> seen;
        std::vector<InstalledProgram> users;
        for (const fs::path& dir : user_data_dirs()) {
            add_entries(users, dir / "applications", seen, path_env);
        }
        std::vector<InstalledProgram> all;
        for (const std::string& dir : system_data_dirs()) {
            add_entries(all, fs::path(dir) / "applications", seen, path_env);
        }
        std::move(users.begin(), users.end(), std::back_inserter(all));
        return all;
    }

    std::vector<std::string> program_paths(std::string_view) override { return {}; }
};

}  // namespace

std::unique_ptr<InstalledPrograms> make_installed_programs() {
    return std::make_unique<DesktopEntryPrograms>();
}

}  // namespace quorvel::platform
