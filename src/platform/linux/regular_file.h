// Reading a small file whole without ever waiting on something that is not a
// file: a FIFO, a device, a socket behind a name we were handed. The one
// reader for /proc and other small files: it answers errors, never throws.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"

namespace quorvel::platform {

// Why a file was not read, as a short message.
struct FileRefused {
    std::string reason;
};

// The bytes of the regular file at `path` (links followed), or why not: it is
// no regular file, it holds more than `max_bytes`, or it cannot be opened or
// read. /proc's files are regular files that report no size; one whose
// process has ended, even after it was opened, answers "No such process".
Result<std::string, FileRefused> read_regular_file(const std::string& path, size_t max_bytes);

// The same through a descriptor already open (and left open): what was opened
// is read, whatever its name leads to by now. Reads from where the descriptor
// stands, the start for one just opened.
Result<std::string, FileRefused> read_regular_file(int fd, size_t max_bytes);

}  // namespace quorvel::platform
