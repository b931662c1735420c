// The hosts rewrite's file operations relative to an open folder (AT_FDCWD
// for a path), shared by the program's own writer and the privileged helper,
// which names files only inside the folder it walked to.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/hosts.h"

namespace quorvel::platform {

// At most one byte more than kMaxHostsFileBytes: enough to refuse the file.
Result<std::string, HostsIoError> read_hosts_at(int folder, const std::string& name,
                                                int open_flags);

// Creates `name` afresh in `folder` (never through a link), with the owner and
// permission bits of `like` when given, writes every byte and flushes it.
Result<void, HostsIoError> write_temp_at(int folder, const std::string& name,
                                         std::string_view bytes, const struct stat* like);

// Flushes a folder after a rename in it; a failure changes nothing.
void flush_folder(int folder);

}  // namespace quorvel::platform
