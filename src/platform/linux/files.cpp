#include "platform/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"
#include "platform/linux/regular_file.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

FolderWrites writes_of_errno(int error) {
    switch (error) {
        case EROFS:
        case EACCES:
        case EPERM:
            return FolderWrites::ReadOnly;
        case ENOSPC:
        case EDQUOT:
            return FolderWrites::Full;
        default:
            return FolderWrites::Unknown;
    }
}

// `relative` opened for reading beneath the folder `root`, links followed only
// while they stay beneath it; errno EXDEV when it would leave. Non-blocking, so
// a FIFO there never waits for a writer; the reader refuses what is no file.
UniqueFd open_beneath(int root_fd, const fs::path& root, const std::string& relative) {
    constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return UniqueFd(static_cast<int>(fd));
    // A kernel without openat2 (before 5.6), or a sandbox refusing it: the
    // path with every link resolved must still lie under the root's.
    std::error_code ec;
    fs::path real_root = fs::canonical(root, ec);
    fs::path real = ec ? fs::path() : fs::canonical(root / relative, ec);
    if (ec) {
        errno = ENOENT;
        return UniqueFd();
    }
    if (std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end()).first !=
        real_root.end()) {
        errno = EXDEV;
        return UniqueFd();
    }
    return UniqueFd(::open(real.c_str(), kReadFlags));
}

}  // namespace

Result<fs::path, std::error_code> create_private_folder(const fs::path& base,
                                                        std::string_view prefix) {
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return last_error();
    return fs::path(pattern);
}

Result<void, std::error_code> write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<void, std::error_code> write_new_program_file(const fs::path& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    if (!fd.valid()) return last_error();
    QV_CHECK(write_fully(fd.get(), bytes));
    if (::fsync(fd.get()) != 0) return last_error();
    return {};
}

Result<std::string, BeneathRefusal> read_file_beneath(const fs::path& root,
                                                      const std::string& relative,
                                                      size_t max_bytes) {
    UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) return BeneathRefusal::NoFolder;
    UniqueFd file = open_beneath(root_fd.get(), root, relative);
    if (!file.valid()) {
        return errno == EXDEV || errno == ELOOP ? BeneathRefusal::Escapes
                                                : BeneathRefusal::Unreadable;
    }
    // Read through what was opened, not the name again: the name may lead
    // elsewhere by now.
    auto bytes = read_regular_file(file.get(), max_bytes);
    if (!bytes) return BeneathRefusal::Unreadable;
    return std::move(*bytes);
}

FolderWrites probe_folder_writes(fs::path folder) {
    std::error_code ec;
    // A folder that could not be made: its nearest existing parent is what refused.
    while (!fs::exists(folder, ec) && folder.has_parent_path() && folder != folder.parent_path()) {
        folder = folder.parent_path();
    }
    if (!fs::is_directory(folder, ec)) return FolderWrites::Unknown;
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: a named one, unlinked at once.
        std::string name = (folder / ".quorvel-probe-XXXXXX").string();
        fd.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.valid()) ::unlink(name.c_str());
    }
    if (!fd.valid()) return writes_of_errno(errno);
    // About what the engine needs first: a few pages, its log and its shared-memory index.
    static const char kBlock[64 * 1024] = {};
    size_t done = 0;
    while (done < sizeof kBlock) {
        ssize_t n = ::write(fd.get(), kBlock + done, sizeof kBlock - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return writes_of_errno(errno);
        done += static_cast<size_t>(n);
    }
    return FolderWrites::Allowed;
}

Result<void, std::error_code> make_private_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path(), ec);
        if (ec) return ec;
    }
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        if (fs::is_directory(folder, ec)) return {};
        return std::make_error_code(std::errc::not_a_directory);
    }
    return last_error();
}

Result<void, std::error_code> make_private_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.valid()) return {};
    if (errno != EEXIST) return last_error();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        (void)::chmod(path.c_str(), st.st_mode & 0700);
    }
    return {};
}

void read_ahead(const std::string& path) {
    // Non-blocking: opening a FIFO to read would otherwise wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
}

std::optional<std::string_view> non_regular_file_kind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "not a regular file";
}

bool file_refuses_writes(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
}

std::error_code rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
    // A file system that cannot refuse in a rename: a second link refuses instead.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    if (::unlink(from.c_str()) != 0) {
        std::error_code error = last_error();
        ::unlink(to.c_str());  // only the second name: the file stays where it was
        return error;
    }
    return {};
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace quorvel::platform
