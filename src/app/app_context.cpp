/*
 * Builds the context the desktop shell runs with from compiled-in constants, the drawn default
 * icon and the caller's asset table. generate_context checks the version before it stores
 * anything, so a version that is not semantic yields an internal error and no context.
 * default_window_icon copies the icon's bytes into a new Icon on each call.
 */
#include "app/app_context.h"

#include <fmt/format.h>

#include "app/config.h"
#include "app/window_icon.h"
#include "common/version.h"

namespace quorvel::app {

shell::Icon default_window_icon() {
    shell::Icon icon;
    icon.width = static_cast<uint32_t>(kWindowIconSize);
    icon.height = static_cast<uint32_t>(kWindowIconSize);
    // Four bytes per pixel (RGBA) over a square of side kWindowIconSize; with a side of 32 that is
    // 32 * 32 * 4 = 4096 bytes, and kWindowIconRgba must hold at least that many.
    const size_t bytes = static_cast<size_t>(kWindowIconSize) * kWindowIconSize * 4;
    icon.rgba.assign(kWindowIconRgba, kWindowIconRgba + bytes);
    return icon;
}

Result<shell::AppContext> generate_context(AssetTable assets) {
    shell::AppContext c;
    c.product_name = std::string(kProductName);
    // Refused here, before any field is filled, so the caller never receives a context with a bad
    // version.
    if (!parse_semver(kVersion)) {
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
