// Where the companion browser extension's unpacked folders are, opening one
// in the file manager so the user can load it into a browser, and what this
// machine and the running program offer the extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command.h"
#include "domain/browser_extension/link.h"
#include "platform/browser_setup.h"

namespace quorvel::app {

// The browsers an unpacked folder is built for.
inline constexpr std::string_view kExtensionBrowsers[] = {"chromium", "firefox"};

// Where to look, in order: a folder named by the user (holding one folder per
// browser), the build folder beside the program's own (build/src/quorvel next
// to build/browser-extension), ../share beside the program, then the data folders.
struct ExtensionSearch {
    std::optional<std::string> override_dir;
    std::optional<std::string> own_exe;
    std::vector<std::string> data_dirs;
};

// The first candidate folder for `browser` that holds a manifest.json.
std::optional<std::filesystem::path> find_browser_extension(std::string_view browser,
                                                            const ExtensionSearch& where);

// "file://" and the path with every byte but unreserved ones and '/' escaped.
std::string file_uri(const std::filesystem::path& path);

// What the settings page shows of the extension: the link as the block-page
// server saw it, per browser what this machine has for it, and the browsers
// found here that load the package's extension by themselves ("installed_for":
// installed on disk, whether or not the browser has run it since; the link
// tells a live one).
// {"link":{"verified_at","unverified_at","needs_access"},"browsers":[{"id","name",
// "found","system_install","native_host"}...],"installed_for":["firefox"...]}
Json extension_setup(const domain::ExtensionLink& link,
                     const std::vector<platform::BrowserSetup>& browsers);

std::vector<CommandEntry> extension_commands();

}  // namespace quorvel::app
