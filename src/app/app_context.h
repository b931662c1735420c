// The context the shell runs with, built from the application's constants.
#pragma once

#include "common/embedded_assets.h"
#include "common/result.h"
#include "shell/desktop.h"

namespace quorvel::app {

// Fails when the version is not a semantic version.
Result<shell::AppContext> generate_context(AssetTable assets);

// The 32 x 32 RGBA default window icon, drawn rather than stored.
shell::Icon default_window_icon();

}  // namespace quorvel::app
