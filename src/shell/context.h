// The application context the shell is run with: identity, the window `main`,
// the default window icon, plugin settings, the page's permissions and the
// embedded files. Built once at start-up; constant afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/config.h"
#include "common/json.h"
#include "common/result.h"
#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace quorvel::shell {

struct AppContext {
    std::string product_name;
    std::string version;  // checked to be a semantic version
    std::string identifier;
    std::string description;
    std::string package_name;
    app::WindowSettings main_window;
    Icon default_window_icon;
    Json plugins;
    Permissions permissions;
    AssetTable assets;
};

// Fails with a reason when the version is not a semantic version.
Result<AppContext, std::string> generate_context(AssetTable assets);

// The 32 x 32 RGBA default window icon, drawn rather than stored.
Icon default_window_icon();

}  // namespace quorvel::shell
