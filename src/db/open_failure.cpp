#include "db/open_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/unique_fd.h"

namespace quorvel::db {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

enum class FolderState { Writable, ReadOnly, Full, Unknown };

FolderState state_of_errno(int error) {
    switch (error) {
        case EROFS:
        case EACCES:
        case EPERM:
            return FolderState::ReadOnly;
        case ENOSPC:
        case EDQUOT:
            return FolderState::Full;
        default:
            return FolderState::Unknown;
    }
}

// Whether a file can be made and written in `folder`, found out by doing it.
FolderState probe_folder(fs::path folder) {
    std::error_code ec;
    // A folder that could not be made: its nearest existing parent is what refused.
    while (!fs::exists(folder, ec) && folder.has_parent_path() && folder != folder.parent_path()) {
        folder = folder.parent_path();
    }
    if (!fs::is_directory(folder, ec)) return FolderState::Unknown;
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: a named one, unlinked at once.
        std::string name = (folder / ".quorvel-probe-XXXXXX").string();
        fd.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.valid()) ::unlink(name.c_str());
    }
    if (!fd.valid()) return state_of_errno(errno);
    // About what the engine needs first: a few pages, its log and its shared-memory index.
    static const char kBlock[64 * 1024] = {};
    size_t done = 0;
    while (done < sizeof kBlock) {
        ssize_t n = ::write(fd.get(), kBlock + done, sizeof kBlock - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return state_of_errno(errno);
        done += static_cast<size_t>(n);
    }
    return FolderState::Writable;
}

bool file_refuses_writes(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
}

bool name_in_use(const std::string& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return true;
    for (std::string_view suffix : kCompanions) {
        if (fs::exists(fs::symlink_status(path + std::string(suffix), ec))) return true;
    }
    return false;
}

// 0, or the errno; EEXIST when `to` is there already, which is never replaced.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // A file system that cannot refuse in a rename: a second link refuses instead.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());  // only the second name: the file stays where it was
        return error;
    }
    return 0;
}

}  // namespace

std::string_view kind_name(OpenFailureKind kind) {
    switch (kind) {
        case OpenFailureKind::Damaged:
            return "Damaged";
        case OpenFailureKind::NotADatabase:
            return "NotADatabase";
        case OpenFailureKind::ReadOnlyFolder:
            return "ReadOnlyFolder";
        case OpenFailureKind::ReadOnlyFile:
            return "ReadOnlyFile";
        case OpenFailureKind::DiskFull:
            return "DiskFull";
        case OpenFailureKind::Other:
            return "Other";
    }
    return "Other";
}

OpenFailureKind classify_open_failure(const AppError& error, const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (error.kind() == AppError::Kind::Db && error.db_fault() == DbFault::Engine) {
        switch (error.db_code() & 0xff) {
            case SQLITE_CORRUPT:
                return OpenFailureKind::Damaged;
            case SQLITE_NOTADB:
                return OpenFailureKind::NotADatabase;
            case SQLITE_FULL:
                return OpenFailureKind::DiskFull;
            case SQLITE_READONLY:
                switch (probe_folder(folder)) {
                    case FolderState::ReadOnly:
                        return OpenFailureKind::ReadOnlyFolder;
                    case FolderState::Full:
                        return OpenFailureKind::DiskFull;
                    default:
                        return OpenFailureKind::ReadOnlyFile;
                }
            default:
                break;
        }
    }
    switch (probe_folder(folder)) {
        case FolderState::ReadOnly:
            return OpenFailureKind::ReadOnlyFolder;
        case FolderState::Full:
            return OpenFailureKind::DiskFull;
        case FolderState::Writable:
            return file_refuses_writes(path) ? OpenFailureKind::ReadOnlyFile
                                             : OpenFailureKind::Other;
        case FolderState::Unknown:
            break;
    }
    return OpenFailureKind::Other;
}

std::string aside_path(const std::string& path, std::string_view date) {
    std::string first = fmt::format("{}.damaged-{}", path, date);
    if (!name_in_use(first)) return first;
    for (int n = 2;; ++n) {
        std::string next = fmt::format("{}.{}", first, n);
        if (!name_in_use(next)) return next;
    }
}

Result<std::string> move_aside(const std::string& path, std::string_view date) {
    // Another process may take the chosen name between the look and the rename.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string target = aside_path(path, date);
        if (int error = rename_no_replace(path, target); error == EEXIST) {
            continue;
        } else if (error != 0) {
            return AppError::from_errno(error);
        }
        std::vector<std::string_view> moved;
        for (std::string_view suffix : kCompanions) {
            std::string from = path + std::string(suffix);
            if (::access(from.c_str(), F_OK) != 0) continue;
            if (int error = rename_no_replace(from, target + std::string(suffix)); error != 0) {
                for (std::string_view back : moved) {
                    (void)rename_no_replace(target + std::string(back), path + std::string(back));
                }
                (void)rename_no_replace(target, path);
                return AppError::from_errno(error);
            }
            moved.push_back(suffix);
        }
        return target;
    }
    return AppError::from_errno(EEXIST);
}

}  // namespace quorvel::db
