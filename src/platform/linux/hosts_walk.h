// The privileged helper's way to the hosts file: walked from "/" one name at a
// time through folders only root can change, so that no other user can steer
// the write onto another file, and then rewritten only through the folder
// that walk opened.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "common/unique_fd.h"
#include "platform/hosts.h"

namespace quorvel::platform {

// Links followed in one walk before it gives up, as the kernel does.
inline constexpr int kMaxWalkLinks = 40;

struct WalkedHostsFile {
    // The folder that holds the file, as the walk opened it.
    UniqueFd folder;
    // That folder's path with every link resolved, for messages and names.
    std::string folder_path;
    // The file's own name in that folder.
    std::string name;

    std::string path() const;
};

// Walks the absolute `path` from "/" without letting the kernel follow any
// link: every folder on the way must be root's and writable by root alone (a
// folder others may write to passes only with its sticky bit, where they
// cannot rename or remove root's entries). A link is followed only when root
// made it and it lies in such a folder; its target is walked the same way.
// The file itself must be a regular file of root's that only root may write,
// of at most kMaxHostsFileBytes.
//
// Fails with NotFound "hosts file not found at {path}" when a name on the way
// does not exist, else PermissionDenied "refusing to write {path}: {what} can
// be changed by users other than root".
Result<WalkedHostsFile> walk_to_hosts_file(const std::string& path);

// Every file operation of a rewrite through the walked folder: the file and
// its temporary file are named in that folder only, never looked up by a
// path again. `shown_path` is the path the walk started from.
std::unique_ptr<HostsFiles> make_walked_hosts_files(WalkedHostsFile walked, std::string shown_path);

}  // namespace quorvel::platform
