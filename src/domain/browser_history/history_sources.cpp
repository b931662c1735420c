#include "domain/browser_history/history_sources.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/folders.h"

namespace quorvel::domain {

namespace fs = std::filesystem;

namespace {

// Chromium-family browsers' default profiles on Linux, below the config folder,
// labelled as their Windows folders would be, with the snap and the Flatpak
// app each may come as (empty: none).
struct LinuxProfile {
    std::string_view label;
    std::string_view path;  // '/'-separated, below the config folder
    std::string_view snap;
    std::string_view flatpak;
};
constexpr LinuxProfile kLinuxChromiumProfiles[] = {
    {"Chrome", "google-chrome/Default/History", "", "com.google.Chrome"},
    {"Chromium", "chromium/Default/History", "chromium", "org.chromium.Chromium"},
    {"Microsoft Edge", "microsoft-edge/Default/History", "", "com.microsoft.Edge"},
    {"Brave", "BraveSoftware/Brave-Browser/Default/History", "brave", "com.brave.Browser"},
    {"Vivaldi", "vivaldi/Default/History", "vivaldi", "com.vivaldi.Vivaldi"},
    {"Opera", "opera/History", "opera", "com.opera.Opera"},
};

constexpr std::string_view kFirefoxSnap = "firefox";
constexpr std::string_view kFirefoxFlatpak = "org.mozilla.firefox";

// The config folders a sandboxed browser writes to instead of the user's: a
// snap's shared data (~/snap/NAME/common) or its current revision's
// ~/.config, a Flatpak app's ~/.var/app/ID/config.
std::vector<fs::path> sandbox_config_folders(const fs::path& home, const LinuxProfile& profile) {
    std::vector<fs::path> out;
    if (!profile.snap.empty()) {
        fs::path snap = home / "snap" / fs::path(profile.snap);
        out.push_back(snap / "common");
        out.push_back(snap / "current" / ".config");
    }
    if (!profile.flatpak.empty()) {
        out.push_back(home / ".var" / "app" / fs::path(profile.flatpak) / "config");
    }
    return out;
}

std::optional<fs::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return fs::path(value);
}

// Existence is whether the metadata can be read, links followed.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && !ec;
}

std::string entry_name(const fs::path& path) {
    return to_valid_utf8(path.filename().string());
}

// The folders of a listing, in the order the listing gives them; none when the
// folder cannot be listed. An entry that cannot be read ends the listing.
std::optional<std::vector<fs::path>> list_folders(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (is_folder(it->path())) out.push_back(it->path());
    }
    return out;
}

void add_firefox_profiles(const fs::path& profiles, std::vector<HistorySource>& out) {
    auto folders = list_folders(profiles);
    if (!folders) return;
    for (const fs::path& folder : *folders) {
        fs::path places = folder / "places.sqlite";
        if (!entry_exists(places)) continue;
        out.push_back(
            {firefox_profile_label(entry_name(folder)), places, "places", HistoryKind::Firefox});
    }
}

void add_windows_sources(const HistoryRoots& roots, std::vector<HistorySource>& out) {
    if (roots.local_app_data) {
        // Only the folders directly below: a vendor folder holding a product folder is not
        // searched.
        if (auto folders = list_folders(*roots.local_app_data)) {
            for (const fs::path& folder : *folders) {
                fs::path history = folder / "User Data" / "Default" / "History";
                if (!entry_exists(history)) continue;
                out.push_back({chromium_folder_label(entry_name(folder)), history, "History",
                               HistoryKind::Chromium});
            }
            // Opera is looked for only when the local folder could be listed.
            if (roots.roaming_app_data) {
                fs::path history =
                    *roots.roaming_app_data / "Opera Software" / "Opera Stable" / "History";
                if (entry_exists(history)) {
                    out.push_back({"Opera", history, "History", HistoryKind::Chromium});
                }
            }
        }
    }
    if (roots.app_data) {
        fs::path profiles = *roots.app_data / "Mozilla" / "Firefox" / "Profiles";
        if (is_folder(profiles)) add_firefox_profiles(profiles, out);
    }
}

void add_linux_sources(const HistoryRoots& roots, std::vector<HistorySource>& out) {
    for (const LinuxProfile& profile : kLinuxChromiumProfiles) {
        std::vector<fs::path> folders;
        if (roots.config_home) folders.push_back(*roots.config_home);
        if (roots.home) {
            for (fs::path& folder : sandbox_config_folders(*roots.home, profile)) {
                folders.push_back(std::move(folder));
            }
        }
        for (const fs::path& folder : folders) {
            fs::path history = folder / fs::path(profile.path);
            if (!entry_exists(history)) continue;
            out.push_back({std::string(profile.label), history, "History", HistoryKind::Chromium});
        }
    }
    if (!roots.home) return;
    const fs::path& home = *roots.home;
    fs::path flatpak = home / ".var" / "app" / fs::path(kFirefoxFlatpak);
    for (const fs::path& profiles : {
             home / ".mozilla" / "firefox",
             home / "snap" / fs::path(kFirefoxSnap) / "common" / ".mozilla" / "firefox",
             flatpak / ".mozilla" / "firefox",
             // Newer builds keep to the config folder.
             flatpak / "config" / "mozilla" / "firefox",
         }) {
        add_firefox_profiles(profiles, out);
    }
}

}  // namespace

HistoryRoots history_roots_from_environment() {
    HistoryRoots roots;
    roots.local_app_data = env_path("LOCALAPPDATA");
    if (auto roaming = platform::roaming_app_data_dir())
        roots.roaming_app_data = fs::path(*roaming);
    roots.app_data = env_path("APPDATA");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') roots.home = fs::path(home);
    // The base-directory rules ignore a relative XDG_CONFIG_HOME.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        roots.config_home = fs::path(xdg);
    } else if (roots.home) {
        roots.config_home = *roots.home / ".config";
    }
    return roots;
}

std::vector<HistorySource> find_history_sources(const HistoryRoots& roots) {
    std::vector<HistorySource> out;
    add_windows_sources(roots, out);
    add_linux_sources(roots, out);
    return out;
}

std::string chromium_folder_label(std::string_view folder_name) {
    std::string name = to_valid_utf8(folder_name);
    std::string_view rest = name;
    // Byte-wise, case-sensitive, and never down to nothing.
    if (rest.size() > 4 && rest.ends_with("Data")) rest.remove_suffix(4);
    if (rest.size() > 7 && rest.ends_with("Browser")) rest.remove_suffix(7);

    std::string label;
    bool seen_other = false;
    bool pending_space = false;
    for (char c : rest) {
        if (c == '-' || c == '_') {
            pending_space = seen_other;
            continue;
        }
        if (pending_space) label += ' ';
        pending_space = false;
        seen_other = true;
        label += c;
    }
    // A trailing separator run would become a space, which the trim drops anyway.
    return std::string(trim_unicode(label));
}

std::string firefox_profile_label(std::string_view folder_name) {
    std::string name = to_valid_utf8(folder_name);
    size_t dot = name.find('.');
    std::string_view after =
        dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
    return fmt::format("Firefox ({})", after);
}

}  // namespace quorvel::domain
