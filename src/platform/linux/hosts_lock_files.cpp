#include "platform/linux/hosts_lock_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/clock.h"
#include "common/unique_fd.h"
#include "platform/hosts.h"

namespace quorvel::platform {

namespace {

namespace fs = std::filesystem;

AppError failed(std::string_view what, int error) {
    return AppError::io(fmt::format("{}: {}", what, AppError::from_errno(error).message()));
}

// At most one byte past the most a record may hold, so a longer one shows.
Result<std::string> read_bounded(int fd, std::string_view shown) {
    std::string bytes;
    char buf[65536];
    while (bytes.size() <= kMaxLockRecordBytes) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(fmt::format("reading {}", shown), errno);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

AppError refuse(std::string_view path, std::string_view why) {
    return AppError::permission_denied(
        fmt::format("refusing to keep locks in {}: {} {}", kHostsLockRecordFolder, path, why));
}

// Opens `name` in `at` as a folder of root's that only root may change,
// making it first when asked; none when it is missing and not to be made.
Result<std::optional<UniqueFd>> open_root_folder(int at, const std::string& name,
                                                 const std::string& shown, bool make) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(at, name.c_str(), kFlags));
    if (!fd.valid() && errno == ENOENT && make) {
        if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) {
            return failed(fmt::format("making {}", shown), errno);
        }
        fd.reset(::openat(at, name.c_str(), kFlags));
    }
    if (!fd.valid()) {
        if (errno == ENOENT) return std::optional<UniqueFd>();
        if (errno == ELOOP || errno == ENOTDIR) return refuse(shown, "is not a folder");
        return failed(fmt::format("opening {}", shown), errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(fmt::format("opening {}", shown), errno);
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refuse(shown, "can be changed by users other than root");
    }
    return std::optional<UniqueFd>(std::move(fd));
}

struct RecordFolders {
    UniqueFd top;      // the folder that holds ours (/var/lib)
    UniqueFd ours;     // quorvel
    UniqueFd records;  // locks
};

// The records' folder, reached as the header says; none when it is missing
// and not to be made.
Result<std::optional<RecordFolders>> open_records(bool make) {
    const fs::path records(kHostsLockRecordFolder);
    const fs::path ours = records.parent_path();
    const fs::path top = ours.parent_path();
    char resolved[PATH_MAX];
    if (::realpath(top.c_str(), resolved) == nullptr) {
        if (errno == ENOENT && !make) return std::optional<RecordFolders>();
        return failed(fmt::format("opening {}", top.string()), errno);
    }
    UniqueFd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return failed("opening /", errno);
    fs::path shown = "/";
    for (const auto& part : fs::path(resolved).relative_path()) {
        shown /= part;
        QV_TRY(auto next, open_root_folder(at.get(), part.string(), shown.string(), false));
        if (!next) return std::optional<RecordFolders>();
        at = std::move(*next);
    }
    RecordFolders out;
    out.top = std::move(at);
    // Only the two folders of ours are ever made.
    QV_TRY(auto quorvel,
           open_root_folder(out.top.get(), ours.filename().string(), ours.string(), make));
    if (!quorvel) return std::optional<RecordFolders>();
    out.ours = std::move(*quorvel);
    QV_TRY(auto locks,
           open_root_folder(out.ours.get(), records.filename().string(), records.string(), make));
    if (!locks) return std::optional<RecordFolders>();
    out.records = std::move(*locks);
    return std::optional<RecordFolders>(std::move(out));
}

std::string record_name(uint32_t user) {
    return std::to_string(user);
}

}  // namespace

Result<LockRecord> read_lock_record_file(const std::string& path, int64_t now_ms) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return LockRecord{};
        return failed(fmt::format("reading {}", path), errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(fmt::format("reading {}", path), errno);
    if (!S_ISREG(st.st_mode)) return AppError::io(fmt::format("{} is not a file", path));
    QV_TRY(std::string bytes, read_bounded(fd.get(), path));
    return decode_lock_record(bytes, now_ms);
}

Result<std::vector<HostsLockWindow>> read_recorded_locks(const std::string& path) {
    if (path.empty()) return std::vector<HostsLockWindow>();
    // What a damaged record still says is kept; the helper notes the damage
    // and writes the record whole at its next write.
    QV_TRY(LockRecord record, read_lock_record_file(path, unix_now_ms()));
    return std::move(record.windows);
}

Result<LockRecord> read_kept_locks(uint32_t user, int64_t now_ms) {
    // Most users never lock anything: without a record there is nothing to
    // trust or distrust, and every other user's write waits on this one.
    struct stat probe {};
    if (::stat(hosts_lock_record_path(user).c_str(), &probe) != 0 && errno == ENOENT) {
        return LockRecord{};
    }
    QV_TRY(auto folders, open_records(false));
    if (!folders) return LockRecord{};
    const std::string name = record_name(user);
    const std::string shown = hosts_lock_record_path(user);
    UniqueFd fd(::openat(folders->records.get(), name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return LockRecord{};
        return failed(fmt::format("reading {}", shown), errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(fmt::format("reading {}", shown), errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != 0) {
        return AppError::io(fmt::format("{} is not a file of root's", shown));
    }
    QV_TRY(std::string bytes, read_bounded(fd.get(), shown));
    return decode_lock_record(bytes, now_ms);
}

Result<void> keep_locks(uint32_t user, const std::vector<HostsLockWindow>& windows) {
    QV_TRY(auto folders, open_records(!windows.empty()));
    if (!folders) return {};
    const int folder = folders->records.get();
    const std::string name = record_name(user);
    const std::string shown = hosts_lock_record_path(user);
    if (windows.empty()) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            return failed(fmt::format("removing {}", shown), errno);
        }
        (void)::fsync(folder);
        return {};
    }
    // One helper writes at a time (the hosts lock), so one name will do; a
    // leftover of a helper that was killed is made anew.
    const std::string temp = name + ".new";
    (void)::unlinkat(folder, temp.c_str(), 0);
    UniqueFd fd(
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return failed(fmt::format("writing {}", shown), errno);
    auto fail = [&](int error) {
        (void)::unlinkat(folder, temp.c_str(), 0);
        return failed(fmt::format("writing {}", shown), error);
    };
    // Readable by the user's program whatever the umask.
    if (::fchmod(fd.get(), 0644) != 0) return fail(errno);
    const std::string bytes = encode_lock_record(windows);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) return fail(errno);
    // The rename itself must survive a power cut.
    (void)::fsync(folder);
    return {};
}

Result<void> forget_all_locks() {
    QV_TRY(auto folders, open_records(false));
    if (!folders) return {};
    const int folder = folders->records.get();
    DIR* dir = ::fdopendir(::dup(folder));
    if (dir == nullptr) return failed(fmt::format("reading {}", kHostsLockRecordFolder), errno);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    for (const auto& name : names) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            return failed(fmt::format("removing {}/{}", kHostsLockRecordFolder, name), errno);
        }
    }
    (void)::fsync(folder);
    // The folders go too once empty; anything else in them stays.
    const fs::path records(kHostsLockRecordFolder);
    (void)::unlinkat(folders->ours.get(), records.filename().c_str(), AT_REMOVEDIR);
    (void)::unlinkat(folders->top.get(), records.parent_path().filename().c_str(), AT_REMOVEDIR);
    return {};
}

}  // namespace quorvel::platform
