#include "platform/hosts.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "common/unique_fd.h"
#include "platform/linux/hosts_files_at.h"

namespace quorvel::platform {

namespace {

// `what` failed with the system's error. A refusal counts as wanting
// elevation only where elevation could help: root that is refused (an
// immutable file, a read-only mount) is told what failed instead.
HostsIoError os_error(int error, std::string_view what) {
    std::string text = AppError::from_errno(error).message();
    bool refused = error == EACCES || error == EPERM;
    if (refused && ::geteuid() == 0)
        return HostsIoError{false, fmt::format("{} failed: {}", what, text)};
    return HostsIoError{refused, std::move(text)};
}

// Strict UTF-8: an environment value that is not valid text is treated as unusable.
bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + len >= s.size()) return false;
        for (size_t k = 1; k <= len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
        }
        i += len + 1;
    }
    return true;
}

// Every byte at `offset` on, flushed to disk.
Result<void, HostsIoError> write_whole(int fd, std::string_view bytes, const std::string& name,
                                       off_t offset = 0) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                             offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno, "writing " + name);
        }
        if (n == 0) return HostsIoError{false, "failed to write whole buffer"};
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return os_error(errno, "writing " + name);
    return {};
}

HostsIoError rename_error(int error, const std::string& to) {
    HostsIoError failed = os_error(error, "replacing " + to);
    // A mount point stands where the file is.
    failed.cannot_replace = error == EBUSY || error == EXDEV;
    return failed;
}

class FlockHostsLock final : public HostsLock {
  public:
    explicit FlockHostsLock(UniqueFd fd) : fd_(std::move(fd)) {}

  private:
    // Closing it lets the next writer in.
    UniqueFd fd_;
};

// Root's lock is trusted only as a file of root's alone in a folder of root's
// alone: a user who could swap or hold it could let two writers in at once.
// It is waited for `deadline` at most, so a writer that never lets go keeps
// no one else waiting for ever.
Result<std::unique_ptr<HostsLock>, HostsIoError> lock_hosts_writers(
    const std::string& lock_path, std::chrono::milliseconds deadline) {
    auto refuse = [&lock_path](std::string_view why) {
        return HostsIoError{false, fmt::format("refusing to lock {}: {}", lock_path, why)};
    };
    std::filesystem::path path(lock_path);
    std::string folder = path.parent_path().string();
    std::string name = path.filename().string();
    if (!path.is_absolute() || name.empty()) return refuse("the path is not an absolute file name");
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!dir.valid() || ::fstat(dir.get(), &st) != 0) return os_error(errno, "locking " + folder);
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refuse("its folder can be changed by users other than root");
    }
    // Opened for reading only: whatever stands there is never written.
    UniqueFd fd(::openat(dir.get(), name.c_str(),
                         O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                         0600));
    if (!fd.valid()) {
        if (errno == ELOOP) return refuse("it is a link");
        return os_error(errno, "locking " + lock_path);
    }
    if (::fstat(fd.get(), &st) != 0) return os_error(errno, "locking " + lock_path);
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077) != 0) {
        return refuse("it is not a file of root's alone");
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return os_error(errno, "locking " + lock_path);
        if (std::chrono::steady_clock::now() >= until) {
            return HostsIoError{
                false, fmt::format("another writer of the hosts file held {} for {} seconds; "
                                   "nothing was changed",
                                   lock_path, std::chrono::duration<double>(deadline).count())};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::unique_ptr<HostsLock>(std::make_unique<FlockHostsLock>(std::move(fd)));
}

}  // namespace

Result<std::string, HostsIoError> read_hosts_at(int folder, const std::string& name,
                                                int open_flags) {
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | open_flags));
    if (fd.get() < 0) return os_error(errno, "reading " + name);
    // One byte past the most a hosts file is read is enough to refuse it.
    std::string bytes;
    char buf[65536];
    while (bytes.size() <= kMaxHostsReadBytes) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno, "reading " + name);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

Result<void, HostsIoError> write_temp_at(int folder, const std::string& name,
                                         std::string_view bytes, const struct stat* like) {
    // Made anew: whatever stands at that name (a leftover, or a link
    // planted there) is neither followed nor reused.
    (void)::unlinkat(folder, name.c_str(), 0);
    UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return os_error(errno, "writing " + name);
    // Owner and mode first: the file is never readable by more than the
    // original was, and the rename keeps what the user had set.
    if (like != nullptr) {
        struct stat now {};
        if (::fstat(fd.get(), &now) != 0) return os_error(errno, "writing " + name);
        if ((now.st_uid != like->st_uid || now.st_gid != like->st_gid) &&
            ::fchown(fd.get(), like->st_uid, like->st_gid) != 0) {
            return os_error(errno, "writing " + name);
        }
        if (::fchmod(fd.get(), like->st_mode & 07777) != 0)
            return os_error(errno, "writing " + name);
    }
    QV_CHECK(write_whole(fd.get(), bytes, name));
    if (fd.close() != 0) return os_error(errno, "writing " + name);
    return {};
}

void flush_folder(int folder) {
    // The rename itself must survive a power cut, not only the new bytes.
    // The file is already in place, so a folder that cannot be flushed is
    // no reason to report the rewrite as failed.
    if (folder >= 0) (void)::fsync(folder);
}

namespace {

class LinuxHostsFiles final : public HostsFiles {
  public:
    LinuxHostsFiles(std::string fallback, std::string lock_path,
                    std::chrono::milliseconds lock_deadline)
        : fallback_(std::move(fallback)),
          lock_path_(std::move(lock_path)),
          lock_deadline_(lock_deadline) {}

    Result<std::string> locate() override {
        const char* root = std::getenv("SystemRoot");
        if (root != nullptr) {
            if (!is_valid_utf8(root)) return AppError::internal("%SystemRoot% not set");
            return (std::filesystem::path(root) / "System32" / "drivers" / "etc" / "hosts")
                .string();
        }
        if (fallback_.empty()) return AppError::internal("%SystemRoot% not set");
        return fallback_;
    }

    bool exists(const std::string& path) override {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }

    Result<std::string, HostsIoError> resolve(const std::string& path) override {
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf) == nullptr) return os_error(errno, "resolving " + path);
        return std::string(buf);
    }

    Result<std::string, HostsIoError> read(const std::string& path) override {
        return read_hosts_at(AT_FDCWD, path, 0);
    }

    Result<void, HostsIoError> write_temp(const std::string& temp_path, std::string_view bytes,
                                          const std::string& like_path) override {
        struct stat like {};
        bool have_like = ::stat(like_path.c_str(), &like) == 0;
        QV_CHECK(write_temp_at(AT_FDCWD, temp_path, bytes, have_like ? &like : nullptr));
        std::string folder = std::filesystem::path(temp_path).parent_path().string();
        UniqueFd dir(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        flush_folder(dir.get());
        return {};
    }

    Result<void, HostsIoError> replace(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return rename_error(errno, to);
        std::string folder = std::filesystem::path(to).parent_path().string();
        UniqueFd dir(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        flush_folder(dir.get());
        return {};
    }

    Result<void, HostsIoError> overwrite(const std::string& path, std::string_view old,
                                         std::string_view bytes) override {
        UniqueFd fd(
            ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return os_error(errno, "writing " + path);
        if (!S_ISREG(st.st_mode)) {
            return HostsIoError{false, fmt::format("writing {} failed: not a regular file", path)};
        }
        // What stays in front is never written at all, and the file is cut
        // to its new length only once every new byte is on disk: a writer
        // stopped at any instant leaves it no shorter than it was.
        size_t from = static_cast<size_t>(
            std::mismatch(old.begin(), old.end(), bytes.begin(), bytes.end()).second -
            bytes.begin());
        QV_CHECK(write_whole(fd.get(), bytes.substr(from), path, static_cast<off_t>(from)));
        if (static_cast<size_t>(st.st_size) > bytes.size()) {
            if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
                ::fsync(fd.get()) != 0) {
                return os_error(errno, "writing " + path);
            }
        }
        if (fd.close() != 0) return os_error(errno, "writing " + path);
        return {};
    }

    Result<std::unique_ptr<HostsLock>, HostsIoError> lock_writers() override {
        // Only root's writers share the lock; a user writing a file of their
        // own cannot open it.
        if (::geteuid() != 0) return std::unique_ptr<HostsLock>(std::make_unique<HostsLock>());
        return lock_hosts_writers(lock_path_, lock_deadline_);
    }

    void remove(const std::string& path) override { (void)::unlink(path.c_str()); }

    std::vector<std::string> list_folder(const std::string& folder) override {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return names;
        while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
        return names;
    }

    uint32_t process_id() override { return static_cast<uint32_t>(::getpid()); }

    bool process_running(uint32_t pid) override {
        if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return false;
        // EPERM: it runs, under another user.
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }

  private:
    std::string fallback_;
    std::string lock_path_;
    std::chrono::milliseconds lock_deadline_;
};

}  // namespace

std::unique_ptr<HostsFiles> make_hosts_files(std::string fallback_path, std::string lock_path,
                                             std::chrono::milliseconds lock_deadline) {
    return std::make_unique<LinuxHostsFiles>(std::move(fallback_path), std::move(lock_path),
                                             lock_deadline);
}

}  // namespace quorvel::platform
