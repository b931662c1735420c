/*
 * Decides whether a running program belongs to the shell or the system. It first looks for fixed
 * pieces of text in the lower-cased path, then checks the path's file stem, and last the
 * lower-cased name, against a fixed list of names.
 */
#include "app/system_processes.h"

#include <array>
#include <string>

#include "common/text.h"

namespace quorvel::app {

namespace {

// Every entry is lower-case with no extension, because both names compared against it are lowered
// and the path's extension is stripped first.
constexpr std::array<std::string_view, 37> kSystemProcessNames = {
    "explorer",
    "applicationframehost",
    "shellexperiencehost",
    "startmenuexperiencehost",
    "searchui",
    "searchhost",
    "taskbar",
    "lockapp",
    "systemsettings",
    "textinputhost",
    "pickhost",
    "shcore",
    "svchost",
    "runtimebroker",
    "taskhostw",
    "taskhost",
    "conhost",
    "dllhost",
    "ctfmon",
    "audiodg",
    "wininit",
    "winlogon",
    "services",
    "lsass",
    "smss",
    "csrss",
    "fontdrvhost",
    "wwahost",
    "wudfhost",
    "inputhost",
    "tabtip",
    "tabcal",
    "backgroundtask",
    "screenclipping",
    "snippingtool",
    "yourphone",
    "phoneexperiencehost",
};

bool is_system_name(std::string_view name) {
    for (std::string_view known : kSystemProcessNames) {
        if (name == known) return true;
    }
    return false;
}

}  // namespace

bool is_system_process(std::string_view path, std::string_view name) {
    std::string lowered = to_lower_unicode(path);
    // A path containing any of these pieces, anywhere in it and in any case, counts as a system
    // process.
    for (std::string_view part : {"windowsapps", "webview2", "ebwebview"}) {
        if (lowered.find(part) != std::string::npos) return true;
    }
    std::string_view stem = lowered;
    // Both separators are honoured, so C:\Windows\explorer.exe and /usr/bin/explorer both yield
    // the stem explorer.
    size_t sep = stem.find_last_of("/\\");
    if (sep != std::string_view::npos) stem.remove_prefix(sep + 1);
    size_t dot = stem.rfind('.');
    // dot > 0 keeps a name that starts with a dot, such as ".hidden", whole. Only the last
    // extension is dropped, so a.b.exe gives a.b.
    if (dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    if (is_system_name(stem)) return true;
    // The name is checked as well, for a path that is empty or whose stem is not in the list.
    return is_system_name(to_lower_unicode(name));
}

}  // namespace quorvel::app
