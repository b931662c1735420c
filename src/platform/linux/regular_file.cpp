#include "platform/linux/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/unique_fd.h"

namespace quorvel::platform {

namespace {

FileRefused error_text(int error) {
    return {std::strerror(error)};
}

FileRefused too_large(size_t max_bytes) {
    return {fmt::format("larger than {} bytes", max_bytes)};
}

FileRefused not_regular() {
    return {"not a regular file"};
}

}  // namespace

Result<std::string, FileRefused> read_regular_file(const std::string& path, size_t max_bytes) {
    // Looked at before opening, since opening a device can already act on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return error_text(errno);
    if (!S_ISREG(st.st_mode)) return not_regular();
    if (static_cast<uintmax_t>(st.st_size) > max_bytes) return too_large(max_bytes);
    // Non-blocking, so that a FIFO swapped in since does not wait for a writer;
    // what was opened is checked again.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return error_text(errno);
    return read_regular_file(file.get(), max_bytes);
}

Result<std::string, FileRefused> read_regular_file(int fd, size_t max_bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return error_text(errno);
    if (!S_ISREG(st.st_mode)) return not_regular();
    if (static_cast<uintmax_t>(st.st_size) > max_bytes) return too_large(max_bytes);

    // Read to the end whatever the size said: the file may grow meanwhile, and
    // /proc's say 0. A page holds most of those in one read.
    constexpr size_t kFirstRead = 4096;
    std::string bytes;
    bytes.resize(
        std::min(std::max(static_cast<size_t>(st.st_size) + 1, kFirstRead), max_bytes + 1));
    size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) return too_large(max_bytes);
            bytes.resize(std::min(bytes.size() * 2, max_bytes + 1));
        }
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return error_text(errno);
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled > max_bytes) return too_large(max_bytes);
    bytes.resize(filled);
    return bytes;
}

}  // namespace quorvel::platform
