// The application context the shell is run with: the identity it is handed,
// the window `main`, the default window icon, plugin settings, the page's
// permissions and the embedded files. Built once at start-up (by the
// application); constant afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/shell.h"
#include "shell/window_settings.h"

namespace quorvel::shell {

struct AppContext {
    std::string product_name;
    std::string version;  // checked to be a semantic version
    std::string identifier;
    std::string description;
    std::string package_name;
    WindowSettings main_window;
    Icon default_window_icon;
    Json plugins;
    Permissions permissions;
    AssetTable assets;
};

}  // namespace quorvel::shell
