#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home);
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return std::string(pw->pw_dir);
    }
    return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path (the
// base-directory rules ignore a relative one), else `fallback` below home.
std::optional<std::string> xdg_dir(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
    auto home = home_dir();
    if (!home) return std::nullopt;
    return (fs::path(*home) / fallback).string();
}

}  // namespace

std::optional<std::string> user_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> user_cache_dir() {
    return xdg_dir("XDG_CACHE_HOME", ".cache");
}

// Linux has no roaming profile: programs keep their settings under the home folder.
std::optional<std::string> roaming_app_data_dir() {
    return std::nullopt;
}

Result<void> ensure_private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return AppError::io(fmt::format("cannot make the folder {}: {}", path,
                                        AppError::from_errno(errno).message()));
    }
    // Opened without following a link, then checked through the descriptor:
    // whoever could plant the name chose where a link points.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            return AppError::io(fmt::format("{} is a link or not a folder", path));
        }
        return AppError::io(fmt::format("cannot open the folder {}: {}", path,
                                        AppError::from_errno(error).message()));
    }
    struct stat st {};
    int rc = ::fstat(fd, &st);
    int error = errno;
    ::close(fd);
    if (rc != 0) {
        return AppError::io(fmt::format("cannot read the folder {}: {}", path,
                                        AppError::from_errno(error).message()));
    }
    if (st.st_uid != ::geteuid()) {
        return AppError::io(
            fmt::format("the folder {} belongs to another user (uid {})", path, st.st_uid));
    }
    if ((st.st_mode & 07777) != 0700) {
        return AppError::io(
            fmt::format("the folder {} has mode {:04o}, not 0700", path, st.st_mode & 07777));
    }
    return {};
}

}  // namespace quorvel::platform
