/*
 * Names sandboxed apps by the launcher that starts them, both from a running process and from a
 * command line. For Flatpak, the sandbox's info text gives the app id and app path, and the
 * installation is cut out of that path. The launcher is then looked for in that installation
 * first, then in the user's, those exported on XDG_DATA_DIRS and the system's. For Snap, the app
 * comes from a cgroup unit name or from an executable under a snap mount, and its launcher path is
 * built rather than looked up.
 */
#include "platform/linux/sandbox_apps.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/folders.h"

namespace quorvel::platform {

namespace {

constexpr std::string_view kSystemFlatpak = "/var/lib/flatpak";
constexpr std::string_view kExportsShare = "/exports/share";
// Distributions that cannot have /snap mount snaps here instead.
constexpr std::string_view kAltSnapMount = "/var/lib/snapd/snap";

// stat follows links, so a link to a regular executable counts; access then tests execute
// permission for the real user and group.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Spaces and tabs go at either end, and a trailing '\r' too, so lines of a CRLF file compare equal
// to LF ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Non-empty, at most 255 characters, and only letters, digits, '-' and '_', so a name can be
// neither "." nor ".." nor hold a slash.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name.size() <= 255 &&
           std::all_of(name.begin(), name.end(), is_name_char);
}

std::string launcher_in(std::string_view installation, std::string_view app_id) {
    return std::string(installation) + "/exports/bin/" + std::string(app_id);
}

// The alternate mount is used only when /snap is missing and the alternate exists; in every other
// case /snap/bin is returned, even if it is absent.
std::string snap_bin_dir() {
    std::string alt = std::string(kAltSnapMount) + "/bin";
    return !exists("/snap") && exists(alt) ? alt : "/snap/bin";
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
    }
    return true;
}

// "snap.NAME.APP-UUID.scope", "snap.NAME.APP.UUID.scope" (older snapd) or
// "snap.NAME.APP.service".
std::optional<SnapApp> snap_app_from_unit(std::string_view unit) {
    if (!unit.starts_with("snap.")) return std::nullopt;
    unit.remove_prefix(5);
    if (unit.ends_with(".scope")) {
        unit.remove_suffix(6);
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(8);
    } else {
        return std::nullopt;
    }
    size_t dot = unit.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    SnapApp out{std::string(unit.substr(0, dot)), {}};
    std::string_view app = unit.substr(dot + 1);
    // App names hold no dot: what follows one is the older form's id.
    app = app.substr(0, app.find('.'));
    // A trailing "-UUID" is stripped only when something is left before the dash.
    // "snap.foo.bar-UUID.scope" reaches here as "bar-UUID" and loses its 37-character tail to give
    // "bar"; the older "snap.foo.bar.UUID.scope" already became "bar" at the cut above.
    if (app.size() > 37 && is_uuid(app.substr(app.size() - 36)) && app[app.size() - 37] == '-') {
        app.remove_suffix(37);
    }
    // A hook runs for its snap, not as one of its apps.
    if (app == "hook" || !is_plain_name(out.snap) || !is_plain_name(app)) return std::nullopt;
    out.app = std::string(app);
    return out;
}

}  // namespace

// Reads the INI-like text line by line, tracking the last "[...]" header. The first name in
// [Application] and the first app-path in [Instance] win; lines without '=' and keys in other
// groups are ignored.
std::optional<FlatpakInfo> parse_flatpak_info(std::string_view text) {
    FlatpakInfo info;
    std::string_view group;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            group = line;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (group == "[Application]" && key == "name" && info.app_id.empty()) {
            info.app_id = std::string(value);
        } else if (group == "[Instance]" && key == "app-path" && info.app_path.empty()) {
            info.app_path = std::string(value);
        }
    }
    if (!is_valid_flatpak_id(info.app_id)) return std::nullopt;
    return info;
}

bool is_valid_flatpak_id(std::string_view id) {
    // An id needs at least one dot, and the loop then rejects any empty part, so "org..App" and
    // "org.App." fail while "org.example.App" passes.
    if (id.empty() || id.size() > 255 || id.find('.') == std::string_view::npos) return false;
    while (true) {
        size_t dot = id.find('.');
        if (!is_plain_name(id.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        id.remove_prefix(dot + 1);
    }
}

std::vector<std::string> flatpak_installations() {
    std::vector<std::string> out;
    // Trailing slashes are dropped (a lone "/" is kept), relative or empty paths are skipped and
    // repeats are ignored, so the system folder met again on XDG_DATA_DIRS is listed once.
    auto add = [&](std::string dir) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (!dir.empty() && dir.front() == '/' &&
            std::find(out.begin(), out.end(), dir) == out.end()) {
            out.push_back(std::move(dir));
        }
    };
    if (auto data = user_data_dir()) add(*data + "/flatpak");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = dirs != nullptr ? dirs : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
        // An installation shows on XDG_DATA_DIRS as its exports/share folder:
        // "/var/lib/flatpak/exports/share/" loses its slash and then its suffix to give
        // "/var/lib/flatpak".
        if (dir.ends_with(kExportsShare))
            add(std::string(dir.substr(0, dir.size() - kExportsShare.size())));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    add(std::string(kSystemFlatpak));
    return out;
}

// The path is cut at the first "/app/APPID/". It must be absolute, and something must come before
// the marker, so "/app/ID/files" yields none.
std::optional<std::string> flatpak_installation_of(std::string_view app_path,
                                                   std::string_view app_id) {
    std::string marker = "/app/" + std::string(app_id) + "/";
    size_t at = app_path.find(marker);
    if (at == std::string_view::npos || at == 0 || app_path.front() != '/') return std::nullopt;
    return std::string(app_path.substr(0, at));
}

std::optional<std::string> find_flatpak_launcher(std::string_view app_id,
                                                 const std::optional<std::string>& preferred) {
    // The id is checked before it is joined into any path.
    if (!is_valid_flatpak_id(app_id)) return std::nullopt;
    std::vector<std::string> installations;
    if (preferred) installations.push_back(*preferred);
    for (auto& dir : flatpak_installations()) installations.push_back(std::move(dir));
    for (const std::string& dir : installations) {
        std::string launcher = launcher_in(dir, app_id);
        if (is_executable_file(launcher)) return launcher;
    }
    return std::nullopt;
}

// When the app's installation is unknown and no installation exports it, the result falls back to
// the system installation's path, which need not exist.
std::string flatpak_launcher_for(const FlatpakInfo& info) {
    auto installation = flatpak_installation_of(info.app_path, info.app_id);
    if (auto found = find_flatpak_launcher(info.app_id, installation)) return *found;
    // Removed while it runs, say: still that app, not the sandbox's files.
    return launcher_in(installation.value_or(std::string(kSystemFlatpak)), info.app_id);
}

std::optional<std::string> flatpak_run_launcher(const std::vector<std::string>& args) {
    // args[0] is compared by its last component, so "/usr/bin/flatpak run ..." matches too; fewer
    // than three words cannot name an app.
    if (args.size() < 3 || base_name(args[0]) != "flatpak" || args[1] != "run") return std::nullopt;
    // Options come as --name=value in exported entries; a value given apart
    // names no exported app, so the first word that does is the app.
    for (size_t i = 2; i < args.size(); ++i) {
        // For {"flatpak","run","--branch=stable","org.example.App","f.txt"}, the option is skipped
        // and org.example.App is tried; if no installation exports it, "f.txt" is tried next and
        // rejected as no valid id.
        if (args[i].starts_with("-")) continue;
        if (auto launcher = find_flatpak_launcher(args[i])) return launcher;
    }
    return std::nullopt;
}

std::optional<SnapApp> snap_app_from_cgroup(std::string_view cgroup_text) {
    while (!cgroup_text.empty()) {
        size_t end = cgroup_text.find('\n');
        std::string_view line = cgroup_text.substr(0, end);
        cgroup_text =
            end == std::string_view::npos ? std::string_view() : cgroup_text.substr(end + 1);
        // "ID:CONTROLLERS:PATH"; the unit is one of the path's folders.
        size_t colon = line.find(':');
        // The path starts after the second colon, and a line with fewer than two colons is
        // skipped. For "0::/user.slice/snap.foo.bar-UUID.scope", the path is everything after
        // "0::", and each of its folders is tried as a unit.
        colon = colon == std::string_view::npos ? colon : line.find(':', colon + 1);
        if (colon == std::string_view::npos) continue;
        std::string_view path = line.substr(colon + 1);
        while (!path.empty()) {
            size_t slash = path.find('/');
            if (auto app = snap_app_from_unit(path.substr(0, slash))) return app;
            if (slash == std::string_view::npos) break;
            path.remove_prefix(slash + 1);
        }
    }
    return std::nullopt;
}

std::optional<SnapApp> snap_app_from_exe(std::string_view exe_path) {
    std::string_view rest;
    // A path must continue with '/' after the mount, so "/snapshots/x" matches neither; with no
    // match, `rest` stays empty and the search below finds no slash.
    for (std::string_view mount : {std::string_view("/snap"), kAltSnapMount}) {
        if (exe_path.size() > mount.size() && exe_path.starts_with(mount) &&
            exe_path[mount.size()] == '/') {
            rest = exe_path.substr(mount.size() + 1);
            break;
        }
    }
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view name = rest.substr(0, slash);
    // /snap/bin holds the launchers, not a snap.
    if (name == "bin" || !is_plain_name(name)) return std::nullopt;
    // The instance "foo_beta" keeps its full name as the snap and gives "foo" as the app.
    std::string_view base = name.substr(0, name.find('_'));
    return SnapApp{std::string(name), std::string(base)};
}

std::string snap_launcher(const SnapApp& app) {
    // The instance key is dropped only for the comparison: {"foo_beta","foo"} gives
    // SNAPBIN/foo_beta, and {"foo","bar"} gives SNAPBIN/foo.bar.
    std::string_view snap_name = std::string_view(app.snap).substr(0, app.snap.find('_'));
    std::string out = snap_bin_dir() + "/" + app.snap;
    if (app.app != snap_name) out += "." + app.app;
    return out;
}

bool is_sandbox_launcher(const std::string& path) {
    std::string_view folder = parent_of(path);
    if (folder.ends_with("/exports/bin") && is_valid_flatpak_id(base_name(path))) return true;
    struct stat st {};
    // For Snap, the path itself must be a symbolic link, and realpath, which resolves every link
    // along the way, must end at a file named "snap".
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) return false;
    return base_name(buf) == "snap";
}

}  // namespace quorvel::platform
