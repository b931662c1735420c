// A program's desktop entries: those whose Exec line starts it (found on the
// PATH, with links resolved, a Flatpak app by its launcher), or names it by
// the absolute path it had before it was removed. A Flatpak launcher is named
// by its app id, which is also its entry's file id, installed or not.
#include "platform/linux/program_entries.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "platform/linux/app_id_program.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/desktop_entry_files.h"
#include "platform/linux/env_lookup.h"
#include "platform/linux/sandbox_apps.h"

namespace quorvel::platform {

namespace {

// Where the programs of many packages lie side by side.
constexpr std::array<std::string_view, 10> kSharedFolders = {
    "/bin",           "/sbin",
    "/usr/bin",       "/usr/sbin",
    "/usr/local/bin", "/usr/local/sbin",
    "/usr/games",     "/usr/local/games",
    "/snap/bin",      "/var/lib/snapd/snap/bin"};
constexpr std::string_view kFlatpakExports = "/flatpak/exports/bin";

// As programs are stored: valid text, lower-cased.
std::string key_of(std::string_view path) {
    return to_lower_unicode(to_valid_utf8(path));
}

// `folder` without "." steps, doubled or trailing slashes.
std::string normal_folder(std::string_view folder) {
    std::string out = std::filesystem::path(folder).lexically_normal().generic_string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// A first Exec word that stands for a program which is no longer there: an
// absolute path, not a launcher that only starts what comes after it.
bool names_removed_program(std::string_view word) {
    if (!word.starts_with('/')) return false;
    std::string_view name = word.substr(word.rfind('/') + 1);
    return name != "env" && name != "flatpak";
}

struct KnownEntry {
    LauncherEntry names;
    // The key of the program the Exec line starts; else of the absolute path it
    // names, where that program is gone.
    std::string started;
    std::string written;
};

class DesktopProgramEntries final : public ProgramEntries {
  public:
    DesktopProgramEntries(std::vector<std::string> apps_dirs, std::string path_env,
                          std::optional<std::string> home)
        : apps_dirs_(std::move(apps_dirs)), path_env_(std::move(path_env)) {
        if (home && home->starts_with('/')) {
            for (const char* own : {"/.local/bin", "/bin"}) {
                user_folders_.push_back(key_of(normal_folder(*home + own)));
            }
        }
    }

    bool is_shared_folder(std::string_view folder) override {
        std::string normal = normal_folder(folder);
        if (normal.ends_with(kFlatpakExports)) return true;
        auto same = [&](std::string_view shared) { return normal == shared; };
        return std::any_of(kSharedFolders.begin(), kSharedFolders.end(), same) ||
               std::any_of(user_folders_.begin(), user_folders_.end(), same);
    }

    std::vector<LauncherEntry> entries_of(std::string_view program) override {
        std::string key = key_of(program);
        std::vector<LauncherEntry> out;
        auto add = [&](LauncherEntry names) {
            if (std::find(out.begin(), out.end(), names) == out.end()) {
                out.push_back(std::move(names));
            }
        };
        if (key.empty()) return out;
        for (const KnownEntry& entry : known()) {
            if (entry.started == key || entry.written == key) add(entry.names);
        }
        std::filesystem::path path(key);
        if (normal_folder(path.parent_path().generic_string()).ends_with("/exports/bin") &&
            is_valid_flatpak_id(path.filename().string())) {
            add({path.filename().string() + ".desktop", ""});
        }
        return out;
    }

  private:
    const std::vector<KnownEntry>& known() {
        if (known_) return *known_;
        known_.emplace();
        for (const std::string& dir : apps_dirs_) {
            for (const DesktopEntryFile& file : desktop_entry_files(dir)) {
                auto entry = read_desktop_entry(file.path);
                if (!entry || entry->text("Type") != "Application") continue;
                auto exec = entry->text("Exec");
                auto args = exec ? split_exec(*exec) : std::nullopt;
                if (!args || args->empty()) continue;
                KnownEntry known;
                known.names.file_id = file.id;
                known.names.window_class = entry->text("StartupWMClass").value_or("");
                if (auto started = resolve_program(*args, path_env_)) {
                    known.started = key_of(*started);
                } else if (names_removed_program(args->front())) {
                    known.written = key_of(args->front());
                }
                known_->push_back(std::move(known));
            }
        }
        return *known_;
    }

    std::vector<std::string> apps_dirs_;
    std::string path_env_;
    std::vector<std::string> user_folders_;
    std::optional<std::vector<KnownEntry>> known_;
};

}  // namespace

std::unique_ptr<ProgramEntries> make_program_entries(std::vector<std::string> apps_dirs,
                                                     std::string path_env,
                                                     std::optional<std::string> home) {
    return std::make_unique<DesktopProgramEntries>(std::move(apps_dirs), std::move(path_env),
                                                   std::move(home));
}

std::unique_ptr<ProgramEntries> make_program_entries() {
    std::string path_env = process_env("PATH").value_or("");
    if (path_env.empty()) path_env = "/usr/local/bin:/usr/bin:/bin";
    return make_program_entries(application_dirs(process_env), std::move(path_env),
                                process_env("HOME"));
}

}  // namespace quorvel::platform
