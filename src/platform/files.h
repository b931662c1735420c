// File-system calls the standard library has no words for: fresh private
// folders, files written whole and synced, reading beneath a folder without
// leaving it, renames that never replace, and what tells a file has changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace quorvel::platform {

// A new folder `<base>/<prefix>` plus six random characters that only this
// user can enter; the system's error when none could be made.
Result<std::filesystem::path, std::error_code> create_private_folder(
    const std::filesystem::path& base, std::string_view prefix);

// Writes all of `bytes` to `fd`, again after an interruption or a short write.
Result<void, std::error_code> write_fully(int fd, std::string_view bytes);

// Writes `bytes` into a new file at `path` (never an existing one) that only
// this user may read, write and run, and syncs it to disk; the system's
// error when that failed, the file being left as far as it got.
Result<void, std::error_code> write_new_program_file(const std::filesystem::path& path,
                                                     std::string_view bytes);

enum class BeneathRefusal {
    NoFolder,    // the folder itself cannot be opened
    Escapes,     // the path, or a link on it, leads out of the folder
    Unreadable,  // missing, no regular file, larger than allowed, or unreadable
};

// The bytes of the regular file `relative` beneath the folder `root`, links
// followed only while they stay beneath it; at most `max_bytes`. Never waits
// on a FIFO or a device placed there.
Result<std::string, BeneathRefusal> read_file_beneath(const std::filesystem::path& root,
                                                      const std::string& relative,
                                                      size_t max_bytes);

enum class FolderWrites {
    Allowed,
    ReadOnly,  // the folder, its file system or its permissions refuse writes
    Full,      // the disk or this user's quota has no room
    Unknown,
};

// Whether a file can be made and written in `folder`, found out by doing it:
// a file of about what a new database needs first, nameless where the file
// system allows (else named and removed at once), gone when this returns. A
// folder that does not exist is answered for its nearest existing parent.
FolderWrites probe_folder_writes(std::filesystem::path folder);

// The folder `folder`, its parents made as needed and itself, when new, made
// so that only this user can enter it; an existing folder is left as it is.
Result<void, std::error_code> make_private_folder(const std::filesystem::path& folder);

// Makes `path` a new empty file only its owner may read and write; an existing
// regular file of this user instead loses any group and other bits (as far as
// that works: what is left wrong, the file's next user will find). The
// system's error when no file could be made (a missing folder, say).
Result<void, std::error_code> make_private_file(const std::string& path);

// Asks the system to bring the whole file into its cache ahead of use: a few
// large reads instead of many small ones. A hint only; nothing fails, and
// nothing is done (nor waited for) where no regular file stands.
void read_ahead(const std::string& path);

// What stands at `path` (links followed) when it is something other than a
// regular file: "a folder", "a FIFO", "a socket", "a device"; none for a
// regular file, or when nothing is there or it cannot be examined.
std::optional<std::string_view> non_regular_file_kind(const std::string& path);

// Whether the file at `path` exists but this user may not write to it.
bool file_refuses_writes(const std::string& path);

// Renames `from` to `to`, never replacing a file there: no error, or the
// system's (std::errc::file_exists when `to` exists already).
std::error_code rename_no_replace(const std::string& from, const std::string& to);

// What tells that a file's contents may have changed: which file it is, its
// size and its last change.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// Links followed; none when the file cannot be examined.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace quorvel::platform
