#include "app/app_context.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/config.h"
#include "shell/updater/version.h"

namespace quorvel::app {

shell::Icon default_window_icon() {
    // An amber ring on the window's dark colour, anti-aliased at its edges.
    shell::Icon icon;
    icon.width = 32;
    icon.height = 32;
    icon.rgba.resize(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            double dx = x + 0.5 - 16.0;
            double dy = y + 0.5 - 16.0;
            double r = std::sqrt(dx * dx + dy * dy);
            double disc = std::clamp(15.5 - r, 0.0, 1.0);
            double ring = std::clamp(1.0 - std::abs(r - 9.5) / 3.0, 0.0, 1.0);
            uint8_t* p = &icon.rgba[static_cast<size_t>(y * 32 + x) * 4];
            double red = 10 + (232 - 10) * ring;
            double green = 11 + (163 - 11) * ring;
            double blue = 14 + (61 - 14) * ring;
            p[0] = static_cast<uint8_t>(red);
            p[1] = static_cast<uint8_t>(green);
            p[2] = static_cast<uint8_t>(blue);
            p[3] = static_cast<uint8_t>(255 * disc);
        }
    }
    return icon;
}

Result<shell::AppContext> generate_context(shell::AssetTable assets) {
    shell::AppContext c;
    c.product_name = std::string(kProductName);
    if (!shell::updater::parse_semver(kVersion)) {
        return AppError::internal(
            fmt::format("the version `{}` is not a semantic version", kVersion));
    }
    c.version = std::string(kVersion);
    c.identifier = std::string(kIdentifier);
    c.main_window = kMainWindow;
    c.description = std::string(kPackageDescription);
    c.package_name = std::string(kPackageName);
    // The updater keeps its own compiled-in section (shell/updater).
    c.plugins = Json{{"dialog", nullptr}};
    c.permissions = shell::Permissions::main_window_grants();
    c.default_window_icon = default_window_icon();
    c.assets = assets;
    return c;
}

}  // namespace quorvel::app
