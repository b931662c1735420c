// The ".desktop" files of an applications folder, with the desktop file ids
// they go by.
#pragma once

#include <string>
#include <vector>

namespace quorvel::platform {

struct DesktopEntryFile {
    // "sub/app.desktop" below the folder is "sub-app.desktop".
    std::string id;
    std::string path;
};

// The regular ".desktop" files anywhere below `apps_dir`, ordered by id; none
// when the folder cannot be read. Unreadable subfolders are passed over.
std::vector<DesktopEntryFile> desktop_entry_files(const std::string& apps_dir);

}  // namespace quorvel::platform
