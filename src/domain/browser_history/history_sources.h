// Where the browsers keep their history databases: the Windows layout below the
// local and roaming application-data folders, and the Linux profile folders
// below the home folder, the snap and Flatpak browsers' included.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::domain {

// How a history database is laid out; Opera is read as a Chromium-family browser.
enum class HistoryKind { Chromium, Firefox };

struct HistorySource {
    std::string label;
    std::filesystem::path path;  // the history database itself
    std::string stem;            // "History" or "places", used in the copy's name
    HistoryKind kind = HistoryKind::Chromium;
    bool operator==(const HistorySource&) const = default;
};

// The folders the sources are looked for under; an absent one contributes nothing.
struct HistoryRoots {
    std::optional<std::filesystem::path> local_app_data;    // LOCALAPPDATA
    std::optional<std::filesystem::path> roaming_app_data;  // the roaming known folder
    std::optional<std::filesystem::path> app_data;          // APPDATA
    std::optional<std::filesystem::path> config_home;       // $XDG_CONFIG_HOME, else ~/.config
    std::optional<std::filesystem::path> home;              // $HOME
};

// The roots as this process's environment and platform give them.
HistoryRoots history_roots_from_environment();

// Every source found, in reading order: Chromium-family folders below the local
// folder in listing order, Opera, Firefox profiles, then the Linux profiles,
// each browser's own folder before those of its snap and its Flatpak app.
std::vector<HistorySource> find_history_sources(const HistoryRoots& roots);

// The label of a Chromium-family folder: a trailing "Data" and then "Browser"
// dropped, runs of '-' and '_' read as one space, white space trimmed.
std::string chromium_folder_label(std::string_view folder_name);

// "Firefox (default-release)" for a profile folder "abcd1234.default-release".
std::string firefox_profile_label(std::string_view folder_name);

}  // namespace quorvel::domain
