// The installed programs on Linux: the applications the desktop entries show.
// The user's own entries ($XDG_DATA_HOME/applications) hide the system's
// ($XDG_DATA_DIRS with the Flatpak and Snap folders, each with applications/)
// of the same desktop file id. Each shown application is one program:
//   display name      its Name (not a translation)
//   publisher         an X-...-Vendor value, when the entry has one
//   install location  the folder of the program its Exec line starts
//   icon path         that program's path
// Entries that start one program (foot.desktop and footserver.desktop both run
// /usr/bin/foot) are one program: its time is kept under the program's path,
// so two would show it twice. It takes the name of the entry that starts it
// most plainly: fewest options, then fewest words, then the first file id (an
// entry without a name, which the list would drop, only when none has one).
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
#include <tuple>
#include <unordered_map>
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

// A shown entry, with what tells it apart from other entries of its program.
struct ShownEntry {
    InstalledProgram program;
    // The started program's path as program keys are compared (lower-cased);
    // empty when the Exec line starts nothing found here.
    std::string key;
    // How plainly the Exec line starts it: the option words ("--server"), then
    // all its words; field codes are already gone.
    size_t options = 0;
    size_t words = 0;
    std::string id;
};

bool plainer(const ShownEntry& a, const ShownEntry& b) {
    bool a_nameless = a.program.display_name.empty();
    bool b_nameless = b.program.display_name.empty();
    return std::tie(a_nameless, a.options, a.words, a.id) <
           std::tie(b_nameless, b.options, b.words, b.id);
}

// Adds the shown applications of one applications folder. `seen` holds the
// ids met in folders that take precedence: an id there hides this folder's
// entry, even when that entry hides itself (NoDisplay, Hidden).
void add_entries(std::vector<ShownEntry>& out, const fs::path& apps, std::set<std::string>& seen,
                 std::string_view path_env) {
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
        ShownEntry shown;
        shown.id = file.id;
        InstalledProgram& program = shown.program;
        program.display_name = to_valid_utf8(entry->text("Name").value_or(""));
        program.publisher = to_valid_utf8(vendor_of(*entry));
        std::optional<std::string> exe;
        if (auto exec = entry->text("Exec")) {
            if (auto args = split_exec(*exec)) {
                exe = resolve_program(*args, path_env);
                shown.words = args->size();
                shown.options = static_cast<size_t>(std::count_if(
                    args->begin(), args->end(),
                    [](const std::string& a) { return a.size() > 1 && a.front() == '-'; }));
            }
        }
        if (exe) {
            program.install_location = to_valid_utf8(fs::path(*exe).parent_path().string());
            program.icon_path = to_valid_utf8(*exe);
            shown.key = to_lower_unicode(program.icon_path);
        }
        out.push_back(std::move(shown));
    }
}

// One program per key, where the first of its entries stood, under its
// plainest entry; entries that start nothing known stay as they are.
std::vector<InstalledProgram> one_per_program(std::vector<ShownEntry> entries) {
    std::unordered_map<std::string, size_t> chosen;
    std::vector<ShownEntry*> kept;
    for (ShownEntry& entry : entries) {
        if (entry.key.empty()) {
            kept.push_back(&entry);
            continue;
        }
        auto [it, fresh] = chosen.try_emplace(entry.key, kept.size());
        if (fresh) {
            kept.push_back(&entry);
        } else if (plainer(entry, *kept[it->second])) {
            kept[it->second] = &entry;
        }
    }
    std::vector<InstalledProgram> out;
    out.reserve(kept.size());
    for (ShownEntry* entry : kept) out.push_back(std::move(entry->program));
    return out;
}

class DesktopEntryPrograms final : public InstalledPrograms {
  public:
    std::vector<InstalledProgram> programs() override {
        std::string path_env = env_or_empty("PATH");
        if (path_env.empty()) path_env = "/usr/local/bin:/usr/bin:/bin";
        // The user's folder is read first, for its ids to hide the system's;
        // the system's programs still come first, as the ones a tie keeps.
        std::set<std::string> seen;
        std::vector<ShownEntry> users;
        for (const fs::path& dir : user_data_dirs()) {
            add_entries(users, dir / "applications", seen, path_env);
        }
        std::vector<ShownEntry> all;
        for (const std::string& dir : system_data_dirs()) {
            add_entries(all, fs::path(dir) / "applications", seen, path_env);
        }
        std::move(users.begin(), users.end(), std::back_inserter(all));
        return one_per_program(std::move(all));
    }

    std::vector<std::string> program_paths(std::string_view) override { return {}; }
};

}  // namespace

std::unique_ptr<InstalledPrograms> make_installed_programs() {
    return std::make_unique<DesktopEntryPrograms>();
}

}  // namespace quorvel::platform
