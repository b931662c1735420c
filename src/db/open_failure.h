// When the database will not open: what kind of trouble it is, in the terms the
// user can act on, and moving a damaged file aside so a new one can be started.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/result.h"

namespace quorvel::db {

enum class OpenFailureKind {
    Damaged,         // the engine or the quick check found damage (a truncated file too)
    NotADatabase,    // no SQLite database at all: garbage where its header should be
    ReadOnlyFolder,  // the data folder cannot be written to (or made)
    ReadOnlyFile,    // the folder can be, the database file itself cannot
    DiskFull,        // the disk holding the data folder has no room left
    Other,
};

std::string_view kind_name(OpenFailureKind kind);

// Sorts a failure of open_database(path). Where the engine's code does not say
// (cannot open, an I/O error, a failed folder), writes a small nameless file in
// the data folder, or its nearest existing parent, to find out; that file is gone
// when the probe ends.
OpenFailureKind classify_open_failure(const AppError& error, const std::string& path);

// "<path>.damaged-<date>", else with ".2", ".3", ... after it: the first name
// that no file uses, nor its -wal, -shm or -journal companion.
std::string aside_path(const std::string& path, std::string_view date);

// Renames the file, then its -wal, -shm and -journal companions, to
// aside_path(path, date) and the same name with their suffix. Never replaces a
// file and never deletes one: a companion that cannot be moved puts the file back
// (a new database beside an old write-ahead log would take in its pages).
// Answers the file's new path.
Result<std::string> move_aside(const std::string& path, std::string_view date);

}  // namespace quorvel::db
