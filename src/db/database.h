// The database file: where it lies, opening it with the schema brought up to
// date, and the one connection shared behind a mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"
#include "db/changes.h"
#include "db/sqlite.h"

namespace quorvel::db {

// The one connection behind one mutex. Not re-entrant: a thread that takes it
// while holding it would deadlock, so that is caught and ends the process.
//
// SQLite tells it which tables each hold of the lock wrote; the kinds of data
// they hold are published to `notices()` once the lock is released, never
// while it is held, so a listener may take it. A write that was rolled back is
// still published (a needless re-read), a write is never left out.
class SharedConnection {
  public:
    explicit SharedConnection(Connection conn);
    ~SharedConnection();
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

    class Guard {
      public:
        Guard(Guard&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        // Releases the lock, then publishes what was written under it.
        ~Guard();

        Connection& conn() { return owner_->conn_; }
        Connection& operator*() { return owner_->conn_; }
        Connection* operator->() { return &owner_->conn_; }

      private:
        friend class SharedConnection;
        explicit Guard(SharedConnection* owner) : owner_(owner) {}
        SharedConnection* owner_;
    };

    Guard lock();

    ChangeNotices& notices() { return notices_; }

  private:
    struct Hooks;  // SQLite's callbacks
    friend struct Hooks;

    std::mutex mu_;
    std::atomic<std::thread::id> holder_{};
    Connection conn_;
    // What the current hold wrote, and how it is counted; guarded by `mu_`.
    Changes written_;
    int64_t rows_reported_ = 0;
    int64_t total_changes_at_lock_ = 0;
    // The table or view a DROP being prepared removes.
    std::string dropped_;
    ChangeNotices notices_;
};

// The shared handle every database user clones.
using DbHandle = std::shared_ptr<SharedConnection>;

inline constexpr int kSchemaVersion = 13;
inline constexpr std::string_view kAppFolderName = "com.quorvel.app";
inline constexpr std::string_view kDatabaseFileName = "quorvel.sqlite";

// <user data folder>/com.quorvel.app/quorvel.sqlite; creates nothing.
Result<std::string> database_path();

// Creates the folder (0700) and the file (0600), opens it, checks it (quick_check;
// damage is a Db error with code SQLITE_CORRUPT), sets the pragmas and runs every
// migration step. An existing file of ours loses any group and other permission bits.
Result<DbHandle> open_database(const std::string& path);

// SQLite's quick check: none when the file is sound, else a Db error with code
// SQLITE_CORRUPT naming the first problem found.
Result<void> quick_check(Connection& conn);

// Whether a table has a column (ASCII letters compared without case).
Result<bool> column_exists(Connection& conn, std::string_view table, std::string_view column);

// Empties every user table but app_visits in one transaction.
Result<void> wipe_user_tables(Connection& conn);

// Compacts the file; a nicety whose failure is silent.
void compact(Connection& conn);

}  // namespace quorvel::db
