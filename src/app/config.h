// The application's constant identity and main-window settings.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/window_settings.h"

namespace quorvel::app {

inline constexpr std::string_view kProductName = "Quorvel";
// From the build: the project version in CMakeLists.txt is the only place it is written.
inline constexpr std::string_view kVersion = QUORVEL_VERSION;
inline constexpr std::string_view kIdentifier = "com.quorvel.app";
inline constexpr std::string_view kPackageDescription = "Screen time and focus app";
inline constexpr std::string_view kPackageName = "quorvel";

// The updater: where the release description lives, the public key that every
// package's signature must verify against (Base64 of the two-line key file),
// and how the installer runs.
inline constexpr std::string_view kUpdaterEndpoint = "https://updates.quorvel.app/latest.json";
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHF1b3J2ZWwgdXBkYXRlciBrZXk6IDE3QkJFODUzM0ZGMUZCRDgKUldRWHUraFRQL0g3"
    "MkFWL1d2b0NOaEwvN25ScUZIQXZQcFpkRmFOM2hVVDljMi9tendDRHRaNGIK";
inline constexpr std::string_view kUpdaterInstallMode = "passive";

inline constexpr Rgba kDarkBackground{10, 11, 14, 255};
inline constexpr Rgba kLightBackground{229, 220, 201, 255};

inline constexpr WindowSettings kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = "Quorvel",
    .width = 1280,
    .height = 820,
    .min_width = 980,
    .min_height = 640,
    .maximized = true,
    .resizable = true,
    .background = kDarkBackground,
};

}  // namespace quorvel::app
