/*
 * Sorts open failures into user-facing kinds, by the engine's result code first and then by
 * probing the data folder. Also renames a damaged file and its companion files to a free dated
 * name. Renames never replace an existing file, and a partial move is undone.
 */
#include "db/open_failure.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/files.h"

namespace quorvel::db {

namespace fs = std::filesystem;

namespace {

// SQLite's side files, tied to a database file by name alone; they are checked and moved with it.
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// symlink_status does not follow links, so a dangling link still counts as taking the name.
bool name_in_use(const std::string& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return true;
    for (std::string_view suffix : kCompanions) {
        if (fs::exists(fs::symlink_status(path + std::string(suffix), ec))) return true;
    }
    return false;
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
    // Reached only by a value outside the enumerators.
    return "Other";
}

OpenFailureKind classify_open_failure(const AppError& error, const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent part; its folder is the current one.
    if (folder.empty()) folder = ".";
    if (error.kind() == AppError::Kind::Db && error.db_fault() == DbFault::Engine) {
        // Masks an extended result code down to its primary code: SQLITE_CORRUPT_VTAB, 267,
        // becomes 267 & 0xff = 11, SQLITE_CORRUPT.
        switch (error.db_code() & 0xff) {
            case SQLITE_CORRUPT:
                return OpenFailureKind::Damaged;
            case SQLITE_NOTADB:
                return OpenFailureKind::NotADatabase;
            case SQLITE_FULL:
                return OpenFailureKind::DiskFull;
            case SQLITE_READONLY:
                // A read-only code alone does not say whether the folder or the file refuses
                // writes, so the folder is probed first.
                switch (platform::probe_folder_writes(folder)) {
                    case platform::FolderWrites::ReadOnly:
                        return OpenFailureKind::ReadOnlyFolder;
                    case platform::FolderWrites::Full:
                        return OpenFailureKind::DiskFull;
                    default:
                        return OpenFailureKind::ReadOnlyFile;
                }
            default:
                break;
        }
    }
    // Any other engine code, or an error not from the engine, is judged by probing the folder.
    switch (platform::probe_folder_writes(folder)) {
        case platform::FolderWrites::ReadOnly:
            return OpenFailureKind::ReadOnlyFolder;
        case platform::FolderWrites::Full:
            return OpenFailureKind::DiskFull;
        case platform::FolderWrites::Allowed:
            return platform::file_refuses_writes(path) ? OpenFailureKind::ReadOnlyFile
                                                       : OpenFailureKind::Other;
        case platform::FolderWrites::Unknown:
            break;
    }
    return OpenFailureKind::Other;
}

std::string aside_path(const std::string& path, std::string_view date) {
    std::string first = fmt::format("{}.damaged-{}", path, date);
    if (!name_in_use(first)) return first;
    // Counts up with no limit until a name is free; the first numbered name is "<first>.2".
    for (int n = 2;; ++n) {
        std::string next = fmt::format("{}.{}", first, n);
        if (!name_in_use(next)) return next;
    }
}

Result<std::string> move_aside(const std::string& path, std::string_view date) {
    using platform::rename_no_replace;
    // Another process may take the chosen name between the look and the rename.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A fresh name is chosen on each pass, so a name taken in between is skipped the next time
        // round.
        std::string target = aside_path(path, date);
        if (auto error = rename_no_replace(path, target); error == std::errc::file_exists) {
            continue;
        } else if (error) {
            return AppError::from_errno(error.value());
        }
        std::vector<std::string_view> moved;
        for (std::string_view suffix : kCompanions) {
            std::string from = path + std::string(suffix);
            std::error_code ec;
            // An absent companion is skipped, not an error.
            if (!fs::exists(from, ec)) continue;
            if (auto error = rename_no_replace(from, target + std::string(suffix)); error) {
                // Moves the companions already renamed back, then the file itself; failures of
                // these renames are ignored, so the first error is the one reported.
                for (std::string_view back : moved) {
                    (void)rename_no_replace(target + std::string(back), path + std::string(back));
                }
                (void)rename_no_replace(target, path);
                return AppError::from_errno(error.value());
            }
            moved.push_back(suffix);
        }
        return target;
    }
    // Each of the 100 attempts found its name taken at the rename; this reports it as file_exists.
    return AppError::from_errno(static_cast<int>(std::errc::file_exists));
}

}  // namespace quorvel::db
