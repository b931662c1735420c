#include "db/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/text.h"
#include "common/unique_fd.h"
#include "db/migrations.h"
#include "platform/folders.h"

namespace quorvel::db {

namespace fs = std::filesystem;

SharedConnection::Guard SharedConnection::lock() {
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        // Taking it again would hang this thread for good; fail loudly instead.
        std::fputs("fatal: the database mutex was taken twice by one thread\n", stderr);
        std::abort();
    }
    mu_.lock();
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return Guard(this);
}

SharedConnection::Guard::~Guard() {
    if (owner_ == nullptr) return;
    owner_->holder_.store(std::thread::id(), std::memory_order_relaxed);
    owner_->mu_.unlock();
}

Result<std::string> database_path() {
    auto dir = platform::user_data_dir();
    if (!dir) return AppError::internal("could not resolve user data directory");
    return (fs::path(*dir) / kAppFolderName / kDatabaseFileName).string();
}

Result<bool> column_exists(Connection& conn, std::string_view table, std::string_view column) {
    // The table word comes only from the built-in migration table, never from input.
    QV_TRY(Statement stmt, conn.prepare(fmt::format("PRAGMA table_info({})", table)));
    while (true) {
        QV_TRY(bool has_row, stmt.step());
        if (!has_row) return false;
        QV_TRY(std::string name, stmt.row().get<std::string>(1));
        if (equals_ignore_ascii_case(name, column)) return true;
    }
}

namespace {

Result<void> run_migrations(Connection& conn) {
    for (const MigrationStep& step : migration_steps()) {
        switch (step.kind) {
            case MigrationStep::Kind::Script:
                QV_CHECK(conn.execute_batch(step.sql));
                break;
            case MigrationStep::Kind::AddColumn: {
                QV_TRY(bool exists, column_exists(conn, step.table, step.column));
                if (!exists) QV_CHECK(conn.execute_batch(step.sql));
                break;
            }
            case MigrationStep::Kind::DropColumn: {
                QV_TRY(bool exists, column_exists(conn, step.table, step.column));
                if (exists) QV_CHECK(conn.execute_batch(step.sql));
                break;
            }
        }
    }
    return conn.execute_batch(fmt::format("PRAGMA user_version = {};", kSchemaVersion));
}

// Usage and site history are private: the folder is made 0700 when it is made;
// one that exists is left as its owner set it.
Result<void> make_data_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path(), ec);
        if (ec) return AppError::from_errno(ec.value());
    }
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        if (fs::is_directory(folder, ec)) return {};
        return AppError::from_errno(ENOTDIR);
    }
    return AppError::from_errno(errno);
}

// A new file is made 0600 before the engine makes it 0644; an existing one of
// ours loses any group and other bits. The engine gives its -wal and -shm the
// file's own mode.
Result<void> make_private_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.valid()) return {};
    if (errno != EEXIST) return AppError::from_errno(errno);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};  // the engine says what is wrong
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        (void)::chmod(path.c_str(), st.st_mode & 0700);
    }
    return {};
}

// The quick check reads every page in tree order: asked for whole beforehand,
// a file not yet cached comes in a few large reads instead of thousands of small
// scattered ones (about a third of the check's time on a cold two-year file).
void read_ahead(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid()) (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
}

}  // namespace

Result<void> quick_check(Connection& conn) {
    // One problem is enough to know; the check still reads every page when there is none.
    auto first = conn.query_row("PRAGMA quick_check(1)", column<std::string>(0));
    if (!first) return std::move(first).error();
    if (*first == "ok") return {};
    std::string problem = *first;
    for (char& c : problem) {
        if (c == '\n') c = ' ';
    }
    return AppError::db(fmt::format("database disk image is malformed ({})", problem),
                        DbFault::Engine, SQLITE_CORRUPT);
}

Result<DbHandle> open_database(const std::string& path) {
    QV_CHECK(make_data_folder(fs::path(path).parent_path()));
    QV_CHECK(make_private_file(path));
    read_ahead(path);
    QV_TRY(Connection conn, Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                       SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
    QV_CHECK(conn.set_busy_timeout(5000));
    // Before anything writes: a damaged file is left as it is found, its
    // write-ahead log beside it and not folded in on close.
    if (auto checked = quick_check(conn); !checked) {
        sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return std::move(checked).error();
    }
    QV_CHECK(conn.execute_batch("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"));
    // With the write-ahead log this keeps every commit safe from a crash of the
    // program and spares a disk sync per commit (a power cut may lose the last ones).
    QV_CHECK(conn.execute_batch("PRAGMA synchronous = NORMAL;"));
    // Up to 32 MiB of pages, so that a year of usage stays cached between reports.
    QV_CHECK(conn.execute_batch("PRAGMA cache_size = -32768;"));
    auto db = std::make_shared<SharedConnection>(std::move(conn));
    {
        auto guard = db->lock();
        QV_CHECK(run_migrations(*guard));
    }
    return db;
}

Result<void> wipe_user_tables_locked(const DbHandle& db) {
    static constexpr std::string_view kStatements[] = {
        "DELETE FROM usage_records",    "DELETE FROM focus_sessions",
        "DELETE FROM schedules",        "DELETE FROM blocked_websites",
        "DELETE FROM blocked_patterns", "DELETE FROM foreground_usage",
        "DELETE FROM site_time",        "DELETE FROM focus_profiles",
        "DELETE FROM context_rules",    "DELETE FROM coach_insights",
        "DELETE FROM app_settings",     "DELETE FROM apps",
    };
    auto guard = db->lock();
    QV_TRY(Transaction tx, Transaction::begin(*guard));
    for (std::string_view sql : kStatements) QV_CHECK(guard->execute_batch(sql));
    return tx.commit();
}

void compact_locked(const DbHandle& db) {
    auto guard = db->lock();
    (void)guard->execute_batch("VACUUM");
}

}  // namespace quorvel::db
