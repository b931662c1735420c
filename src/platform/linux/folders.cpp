#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quorvel::platform {

namespace fs = std::filesystem;

std::optional<std::string> user_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The base-directory rules ignore a relative XDG_DATA_HOME.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
    const char* home = std::getenv("HOME");
    std::string home_dir;
    if (home != nullptr && home[0] != '\0') {
        home_dir = home;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home_dir = pw->pw_dir;
    }
    if (home_dir.empty()) return std::nullopt;
    return (fs::path(home_dir) / ".local" / "share").string();
}

// Linux has no roaming profile: programs keep their settings under the home folder.
std::optional<std::string> roaming_app_data_dir() {
    return std::nullopt;
}

}  // namespace quorvel::platform
