// Sandboxed programs (Flatpak, Snap) start through a shared launcher
// (`flatpak run APPID`, /snap/bin/NAME linked to `snap`), and their processes
// run executables whose paths name the sandbox's files, not the app. So both
// the installed-programs list and the process side name such an app by its
// own launcher, and one app has one path everywhere:
//   Flatpak  INSTALLATION/exports/bin/APPID
//   Snap     SNAPBIN/NAME, or SNAPBIN/NAME.APP for a snap's other commands
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// ---- Flatpak ----

// What a sandbox's /.flatpak-info says of its app.
struct FlatpakInfo {
    std::string app_id;    // [Application] name
    std::string app_path;  // [Instance] app-path; empty when absent
    bool operator==(const FlatpakInfo&) const = default;
};

// None when the text names no valid app id (a runtime's sandbox names a
// [Runtime] only).
std::optional<FlatpakInfo> parse_flatpak_info(std::string_view text);

// Reverse-DNS ids only: letters, digits, '_', '-' in at least two dot-separated
// parts. Nothing that could step out of a folder.
bool is_valid_flatpak_id(std::string_view id);

// The installations looked in, in this order: the user's
// ($XDG_DATA_HOME/flatpak), those whose exports are on $XDG_DATA_DIRS, then
// the system's (/var/lib/flatpak), each once.
std::vector<std::string> flatpak_installations();

// The installation an app's files lie in ("/var/lib/flatpak" for
// "/var/lib/flatpak/app/APPID/x86_64/stable/HASH/files"); none for another form.
std::optional<std::string> flatpak_installation_of(std::string_view app_path,
                                                   std::string_view app_id);

// INSTALLATION/exports/bin/APPID of the first installation that exports it,
// `preferred` tried first; none when no installation does.
std::optional<std::string> find_flatpak_launcher(std::string_view app_id,
                                                 const std::optional<std::string>& preferred = {});

// The launcher that stands for a process in this Flatpak sandbox: the one its
// installation exports, else one found elsewhere, else the path it would have
// in its installation (or the system's).
std::string flatpak_launcher_for(const FlatpakInfo& info);

// The launcher of the app that a `flatpak run [OPTIONS] APPID [ARGS]` command
// line starts (`args` from the flatpak program on); none for other commands
// or an app no installation exports.
std::optional<std::string> flatpak_run_launcher(const std::vector<std::string>& args);

// ---- Snap ----

struct SnapApp {
    std::string snap;  // the instance name: NAME or NAME_KEY
    std::string app;
    bool operator==(const SnapApp&) const = default;
};

// From /proc/PID/cgroup: the unit snapd puts an app's processes in
// (snap.NAME.APP-UUID.scope, snap.NAME.APP.service); none for a hook or
// anything else.
std::optional<SnapApp> snap_app_from_cgroup(std::string_view cgroup_text);

// From an executable inside a snap (/snap/NAME/REV/...): that snap's main app.
std::optional<SnapApp> snap_app_from_exe(std::string_view exe_path);

// SNAPBIN/NAME for the app named after its snap, SNAPBIN/NAME.APP otherwise.
std::string snap_launcher(const SnapApp& app);

// A launcher a path lookup must not resolve: a link to `snap`, which tells its
// apps apart by the name it was started under, or a Flatpak export.
bool is_sandbox_launcher(const std::string& path);

}  // namespace quorvel::platform
