// The registry on Linux: there is none, so the Uninstall keys are built from
// the desktop entries of installed programs. The user's own entries
// ($XDG_DATA_HOME/applications) stand for the current user's hive, the
// system's ($XDG_DATA_DIRS with the Flatpak and Snap folders, each with
// applications/) for the machine's. Each
// shown application becomes one key named after its desktop file id:
//   DisplayName      its Name (not a translation)
//   Publisher        an X-...-Vendor value, when the entry has one
//   InstallLocation  the folder of the program its Exec line starts
//   DisplayIcon      that program's path
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "platform/linux/desktop_entry.h"
#include "platform/registry.h"

namespace quorvel::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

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

struct EntryFile {
    std::string id;
    fs::path path;
};

// The ".desktop" files below an applications folder with their desktop file
// ids ("sub/app.desktop" is "sub-app.desktop"), ordered by id.
std::vector<EntryFile> entry_files(const fs::path& apps) {
    std::vector<EntryFile> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".desktop") continue;
        std::error_code file_ec;
        if (!fs::is_regular_file(path, file_ec)) continue;
        std::string id = path.lexically_relative(apps).generic_string();
        std::replace(id.begin(), id.end(), '/', '-');
        files.push_back({std::move(id), path});
    }
    std::sort(files.begin(), files.end(),
              [](const EntryFile& a, const EntryFile& b) { return a.id < b.id; });
    return files;
}

std::optional<std::string> vendor_of(const DesktopEntry& entry) {
    for (const auto& [key, value] : entry.values) {
        if (key.starts_with("X-") && key.ends_with("-Vendor")) return entry.text(key);
    }
    return std::nullopt;
}

RegistryValue text_value(std::string_view text) {
    return RegistryValue{RegistryValue::Type::Text, to_valid_utf8(text)};
}

// Adds the shown applications of one applications folder. `seen` holds the
// ids met in folders that take precedence: an id there hides this folder's
// entry, even when that entry hides itself (NoDisplay, Hidden).
void add_entries(TableRegistry& registry, RegistryHive hive, const fs::path& apps,
                 std::set<std::string>& seen, std::string_view path_env) {
    for (const EntryFile& file : entry_files(apps)) {
        // Registry key names ignore case and cannot hold a backslash.
        std::string folded = to_lower_ascii(file.id);
        if (file.id.find('\\') != std::string::npos || !seen.insert(folded).second) continue;
        auto entry = read_desktop_entry(file.path.string());
        if (!entry || entry->text("Type") != "Application" || entry->flag("NoDisplay") ||
            entry->flag("Hidden")) {
            continue;
        }
        if (auto try_exec = entry->text("TryExec")) {
            // The entry itself says it is stale when this program is missing.
            if (!resolve_program({*try_exec}, path_env)) continue;
        }
        std::string key = std::string(kUninstallKey) + "\\" + file.id;
        registry.add_key(hive, key);
        if (auto name = entry->text("Name")) {
            registry.set_value(hive, key, "DisplayName", text_value(*name));
        }
        if (auto vendor = vendor_of(*entry)) {
            registry.set_value(hive, key, "Publisher", text_value(*vendor));
        }
        std::optional<std::string> program;
        if (auto exec = entry->text("Exec")) {
            if (auto args = split_exec(*exec)) program = resolve_program(*args, path_env);
        }
        if (program) {
            registry.set_value(hive, key, "InstallLocation",
                               text_value(fs::path(*program).parent_path().string()));
            registry.set_value(hive, key, "DisplayIcon", text_value(*program));
        }
    }
}

}  // namespace

std::unique_ptr<Registry> make_system_registry() {
    auto registry = std::make_unique<TableRegistry>();
    // Present even when empty, as the Uninstall keys are on Windows.
    registry->add_key(RegistryHive::CurrentUser, kUninstallKey);
    registry->add_key(RegistryHive::LocalMachine, kUninstallKey);
    std::string path_env = env_or_empty("PATH");
    if (path_env.empty()) path_env = "/usr/local/bin:/usr/bin:/bin";
    std::set<std::string> seen;
    for (const fs::path& dir : user_data_dirs()) {
        add_entries(*registry, RegistryHive::CurrentUser, dir / "applications", seen, path_env);
    }
    for (const std::string& dir : system_data_dirs()) {
        add_entries(*registry, RegistryHive::LocalMachine, fs::path(dir) / "applications", seen,
                    path_env);
    }
    return registry;
}

}  // namespace quorvel::platform
