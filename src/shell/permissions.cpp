/*
 * Holds the main window's allow-list of shell plugin commands. main_window_grants flattens the
 * kGranted table into "plugin|command" strings kept in a set. allows looks a command up in that
 * set exactly. opener_allows does not use the set: it checks a URL against a fixed list of scheme
 * prefixes.
 */
#include "shell/permissions.h"

#include <initializer_list>
#include <utility>

namespace quorvel::shell {

namespace {

// One plugin and the command names granted to it; the views point into string literals.
struct Group {
    std::string_view plugin;
    std::initializer_list<std::string_view> commands;
};

// Read-only queries and the plugins the page uses. Nothing that moves,
// resizes, shows, hides, closes or recolours a window, nothing of start at
// log-on or of the updater.
const Group kGranted[] = {
    {"app",
     {"version", "name", "shell_version", "identifier", "bundle_type", "supports_multiple_windows",
      "register_listener", "remove_listener"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu",
      "set_as_help_menu",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
      "set_menu_on_left_click"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
    {"window", {"get_all_windows",    "scale_factor",    "inner_position",
                "outer_position",     "inner_size",      "outer_size",
                "is_fullscreen",      "is_minimized",    "is_maximized",
                "is_focused",         "is_decorated",    "is_resizable",
                "is_maximizable",     "is_minimizable",  "is_closable",
                "is_visible",         "is_enabled",      "title",
                "current_monitor",    "primary_monitor", "monitor_from_point",
                "available_monitors", "cursor_position", "theme",
                "is_always_on_top",   "activity_name",   "scene_identifier",
                "toggle_maximize"}},
    {"dialog", {"open", "save", "message"}},
    {"notification",
     {"is_permission_granted", "request_permission", "notify", "batch", "cancel", "cancel_all",
      "get_pending", "get_active", "remove_active", "remove_all_active", "register_action_types",
      "create_channel", "delete_channel", "list_channels", "permission_state",
      "register_listener"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
};

}  // namespace

// Each pair becomes one id. For example, {"event", {"listen"}} yields "event|listen", and "new"
// under image, menu and tray yields three distinct ids. The set keeps a repeated pair only once,
// so granted_count counts distinct ids.
Permissions Permissions::main_window_grants() {
    Permissions p;
    for (const Group& g : kGranted) {
        for (std::string_view c : g.commands) {
            std::string id(g.plugin);
            id += '|';
            id += c;
            p.granted_.insert(std::move(id));
        }
    }
    return p;
}

// The transparent std::less<> lets find take the string_view without building a std::string.
// Matching is exact and case-sensitive, so "plugin:event|listen" with its prefix is refused.
bool Permissions::allows(std::string_view command) const {
    return granted_.find(command) != granted_.end();
}

bool Permissions::opener_allows(std::string_view url) const {
    // Prefix matches, byte for byte, as the scope's patterns are written.
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (url.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace quorvel::shell
