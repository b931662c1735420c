#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/text.h"
#include "platform/file_probe.h"

namespace quorvel::platform {

namespace {

// "c:\...", "c:/...", "\\server\share", "\folder": such paths name nothing
// here, and must not be read as a relative path into the current folder.
bool is_windows_style(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
        return true;
    }
    return !path.empty() && path[0] == '\\';
}

// Program paths are stored lower-cased, while this file system tells case apart:
// "/opt/foo/foo" must still find "/opt/Foo/foo". Walks the path one entry at a
// time, taking the first entry that matches without regard to ASCII case.
bool exists_ignoring_case(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    std::string found = "/";
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string_view part(path.data() + pos, slash - pos);
        pos = slash + 1;
        if (part.empty()) continue;
        DIR* dir = ::opendir(found.c_str());
        if (dir == nullptr) return false;
        std::string match;
        while (const dirent* entry = ::readdir(dir)) {
            if (equals_ignore_ascii_case(entry->d_name, part)) {
                match = entry->d_name;
                break;
            }
        }
        ::closedir(dir);
        if (match.empty()) return false;
        if (found.back() != '/') found += '/';
        found += match;
    }
    struct stat info {};
    return ::stat(found.c_str(), &info) == 0;
}

class LinuxFileProbe final : public FileProbe {
  public:
    PathProbe probe(std::string_view path) override {
        if (path.empty() || is_windows_style(path)) return {PathState::NotFound, {}};
        if (path.find('\0') != std::string_view::npos) return {PathState::NotFound, {}};
        std::string owned(path);
        struct stat info {};
        if (::stat(owned.c_str(), &info) == 0) return {PathState::Exists, {}};
        int error = errno;
        // A missing entry or a file where a folder should be: the path is gone.
        if (error == ENOENT || error == ENOTDIR) {
            if (exists_ignoring_case(owned)) return {PathState::Exists, {}};
            return {PathState::NotFound, {}};
        }
        return {PathState::Unknown, std::error_code(error, std::generic_category()).message()};
    }
};

}  // namespace

std::unique_ptr<FileProbe> make_file_probe() {
    return std::make_unique<LinuxFileProbe>();
}

}  // namespace quorvel::platform
