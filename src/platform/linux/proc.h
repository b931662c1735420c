// What /proc tells of one process, for the process list and the foreground
// window alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace quorvel::platform {

// Far beyond a process's stat, status or schedstat; a command line may run to
// this. A larger /proc file is not read.
inline constexpr size_t kMaxProcFileBytes = 1024 * 1024;

// The real user id of `pid`; none when it is gone or cannot be read.
std::optional<uint32_t> real_uid_of(uint32_t pid);

// The target of a /proc symlink, or the errno that refused it.
Result<std::string> read_proc_link(const std::string& link);

// An executable replaced or removed while it runs reads as "PATH (deleted)";
// this gives PATH back (a file really named so keeps its name).
std::string without_deleted_mark(std::string path);

// The launcher that stands for the sandboxed app `pid` belongs to: a Flatpak
// app's when its root holds a /.flatpak-info naming one, a Snap app's when
// its cgroup or executable shows one; none for a process in no such sandbox.
std::optional<std::string> sandboxed_program_path(uint32_t pid);

// The path a running program is known by, the same for the foreground window
// and the process list: a sandboxed app's launcher, else its executable.
Result<std::string> program_path_of(uint32_t pid);

}  // namespace quorvel::platform
