// Where the companion browser extension's unpacked folders are, and opening
// one in the file manager so the user can load it into a browser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command.h"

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

std::vector<CommandEntry> extension_commands();

}  // namespace quorvel::app
