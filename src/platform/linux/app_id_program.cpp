#include "platform/linux/app_id_program.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/text.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/desktop_entry_files.h"

namespace quorvel::platform {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

// Every entry file with its desktop file id, in the order the folders take
// precedence; an id met in an earlier folder hides the same id later.
std::vector<DesktopEntryFile> entry_files(const std::vector<std::string>& apps_dirs) {
    std::vector<DesktopEntryFile> out;
    std::set<std::string> seen;
    for (const std::string& dir : apps_dirs) {
        for (DesktopEntryFile& file : desktop_entry_files(dir)) {
            if (seen.insert(file.id).second) out.push_back(std::move(file));
        }
    }
    return out;
}

std::optional<std::string> program_of_entry(const DesktopEntry& entry, std::string_view path_env) {
    if (entry.text("Type") != "Application" || entry.flag("Hidden")) return std::nullopt;
    auto exec = entry.text("Exec");
    if (!exec) return std::nullopt;
    auto args = split_exec(*exec);
    if (!args) return std::nullopt;
    return resolve_program(*args, path_env);
}

}  // namespace

std::vector<std::string> application_dirs(const EnvLookup& env) {
    std::vector<std::string> dirs;
    auto data_home = env("XDG_DATA_HOME");
    auto home = env("HOME");
    if (data_home && data_home->starts_with('/')) {
        dirs.push_back(*data_home + "/applications");
    } else if (home && home->starts_with('/')) {
        dirs.push_back(*home + "/.local/share/applications");
    }
    for (const std::string& dir : system_data_dirs()) dirs.push_back(dir + "/applications");
    return dirs;
}

std::optional<std::string> program_of_app_id(std::string_view app_id,
                                             const std::vector<std::string>& apps_dirs,
                                             std::string_view path_env) {
    // An empty id or one with a path in it names no entry of its own.
    if (app_id.empty() || app_id.find('/') != std::string_view::npos) return std::nullopt;
    const std::string file_id = std::string(app_id) + std::string(kDesktopSuffix);
    struct Read {
        std::string id;
        std::optional<DesktopEntry> entry;
    };
    std::vector<Read> entries;
    for (DesktopEntryFile& file : entry_files(apps_dirs)) {
        entries.push_back({std::move(file.id), read_desktop_entry(file.path)});
    }
    auto wm_class_of = [](const Read& read) {
        return read.entry ? read.entry->text("StartupWMClass") : std::nullopt;
    };
    using Match = bool (*)(std::string_view, std::string_view);
    const Match exact = [](std::string_view a, std::string_view b) { return a == b; };
    const Match folded = [](std::string_view a, std::string_view b) {
        return equals_ignore_ascii_case(a, b);
    };
    for (Match same : {exact, folded}) {
        for (const Read& read : entries) {
            if (!read.entry || !same(read.id, file_id)) continue;
            if (auto program = program_of_entry(*read.entry, path_env)) return program;
        }
        for (const Read& read : entries) {
            auto wm_class = wm_class_of(read);
            if (!wm_class || !same(*wm_class, app_id)) continue;
            if (auto program = program_of_entry(*read.entry, path_env)) return program;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel::platform
