// The desktop's light or dark preference, for a window that follows the system.
#pragma once

#include <chrono>
#include <optional>

namespace quorvel::platform {

// How long start-up waits for the desktop portal before it asks elsewhere.
inline constexpr std::chrono::milliseconds kPortalTimeout{500};

// True for light, false for dark, none when the desktop states no preference.
// The desktop portal's colour scheme is asked first; when it has none (or
// there is no portal, or it does not answer within `portal_timeout`), GNOME's
// own setting.
std::optional<bool> desktop_prefers_light_theme(
    std::chrono::milliseconds portal_timeout = kPortalTimeout);

}  // namespace quorvel::platform
