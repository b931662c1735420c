#include "platform/linux/desktop_entry_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorvel::platform {

std::vector<DesktopEntryFile> desktop_entry_files(const std::string& apps_dir) {
    namespace fs = std::filesystem;
    const fs::path apps(apps_dir);
    std::vector<DesktopEntryFile> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".desktop") continue;
        std::error_code file_ec;
        if (!fs::is_regular_file(path, file_ec)) continue;
        std::string id = path.lexically_relative(apps).generic_string();
        std::replace(id.begin(), id.end(), '/', '-');
        files.push_back({std::move(id), path.string()});
    }
    std::sort(files.begin(), files.end(),
              [](const DesktopEntryFile& a, const DesktopEntryFile& b) { return a.id < b.id; });
    return files;
}

}  // namespace quorvel::platform
