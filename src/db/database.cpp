#include "db/database.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/text.h"
#include "db/migrations.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace quorvel::db {

namespace fs = std::filesystem;

struct SharedConnection::Hooks {
    // Every row SQLite reports as inserted, updated or deleted, nested writes
    // (cascades, triggers) included.
    static void row_written(void* self, int /*op*/, const char* /*db*/, const char* table,
                            sqlite3_int64 /*rowid*/) {
        auto* owner = static_cast<SharedConnection*>(self);
        owner->written_ |= changes_of_table(table);
        ++owner->rows_reported_;
    }

    // Asked while a statement is prepared. A DELETE without WHERE would empty
    // the table whole and report no row; answering "ignore" to a DELETE makes
    // the engine delete row by row instead, and nothing else. DROP TABLE and
    // DROP VIEW ask for a DELETE of the table right after the drop itself:
    // there "ignore" would skip the drop, so those are allowed.
    static int authorize(void* self, int action, const char* name, const char* /*detail*/,
                         const char* /*db*/, const char* /*trigger*/) {
        auto* owner = static_cast<SharedConnection*>(self);
        std::string& dropped = owner->dropped_;
        int answer = SQLITE_OK;
        switch (action) {
            case SQLITE_DROP_TABLE:
            case SQLITE_DROP_TEMP_TABLE:
            case SQLITE_DROP_VIEW:
            case SQLITE_DROP_TEMP_VIEW:
            case SQLITE_DROP_VTABLE:
                dropped = name != nullptr ? name : "";
                return SQLITE_OK;
            case SQLITE_DELETE:
                if (name != nullptr && !std::string_view(name).starts_with("sqlite_") &&
                    dropped != name) {
                    answer = SQLITE_IGNORE;
                }
                break;
            default:
                break;
        }
        dropped.clear();
        return answer;
    }
};

SharedConnection::SharedConnection(Connection conn) : conn_(std::move(conn)) {
    sqlite3_update_hook(conn_.handle(), &Hooks::row_written, this);
    sqlite3_set_authorizer(conn_.handle(), &Hooks::authorize, this);
}

SharedConnection::~SharedConnection() {
    sqlite3_set_authorizer(conn_.handle(), nullptr, nullptr);
    sqlite3_update_hook(conn_.handle(), nullptr, nullptr);
}

SharedConnection::Guard SharedConnection::lock() {
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        // Taking it again would hang this thread for good; fail loudly instead.
        std::fputs("fatal: the database mutex was taken twice by one thread\n", stderr);
        std::abort();
    }
    mu_.lock();
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    total_changes_at_lock_ = sqlite3_total_changes64(conn_.handle());
    return Guard(this);
}

SharedConnection::Guard::~Guard() {
    if (owner_ == nullptr) return;
    Changes written = std::exchange(owner_->written_, Changes());
    // The update hook is silent for WITHOUT ROWID tables, whose rows the
    // engine still counts: more rows counted than reported means a write went
    // unseen, of a table unknown, so every kind is published. (Rows a REPLACE
    // removes are neither reported nor counted, but the row it puts in their
    // place is both; a failed statement may report rows it then takes back.)
    int64_t counted =
        sqlite3_total_changes64(owner_->conn_.handle()) - owner_->total_changes_at_lock_;
    if (counted > std::exchange(owner_->rows_reported_, 0)) written = Changes::all();
    owner_->holder_.store(std::thread::id(), std::memory_order_relaxed);
    owner_->mu_.unlock();
    owner_->notices_.publish(written);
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

// The page cache's bound. The engine takes pages into it only as they are read,
// so a file smaller than this never costs more than its own size; a larger one
// keeps its most used pages and reads the rest from the system's file cache.
// A year's report on two years of usage is as fast with 4 MiB as with 32.
constexpr int kPageCacheKiB = 4 * 1024;

// The system's error as the rest of the program words it.
AppError system_error(const std::error_code& ec) {
    return AppError::from_errno(ec.value());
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
    // Usage and site history are private: a new folder is made 0700 (one that
    // exists is left as its owner set it), and a new file 0600 before the
    // engine makes it 0644; the engine gives its -wal and -shm the file's mode.
    if (auto made = platform::make_private_folder(fs::path(path).parent_path()); !made) {
        return system_error(made.error());
    }
    if (auto made = platform::make_private_file(path); !made) return system_error(made.error());
    // The engine would wait for ever on a FIFO and fail vaguely on a folder.
    if (auto kind = platform::non_regular_file_kind(path)) {
        return AppError::io(fmt::format("{} is {}, not a database file", path, *kind));
    }
    // The quick check reads every page in tree order: asked for whole beforehand,
    // a file not yet cached comes in a few large reads instead of thousands of
    // small scattered ones (about a third of the check's time on a cold two-year file).
    platform::read_ahead(path);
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
    QV_CHECK(conn.execute_batch(fmt::format("PRAGMA cache_size = -{};", kPageCacheKiB)));
    auto db = std::make_shared<SharedConnection>(std::move(conn));
    {
        auto guard = db->lock();
        QV_CHECK(run_migrations(*guard));
    }
    return db;
}

Result<void> wipe_user_tables(Connection& conn) {
    static constexpr std::string_view kStatements[] = {
        "DELETE FROM usage_records",    "DELETE FROM focus_sessions",
        "DELETE FROM schedules",        "DELETE FROM blocked_websites",
        "DELETE FROM blocked_patterns", "DELETE FROM foreground_usage",
        "DELETE FROM site_time",        "DELETE FROM focus_profiles",
        "DELETE FROM context_rules",    "DELETE FROM coach_insights",
        "DELETE FROM app_settings",     "DELETE FROM apps",
        "DELETE FROM limit_closes",
    };
    QV_TRY(Transaction tx, Transaction::begin(conn));
    for (std::string_view sql : kStatements) QV_CHECK(conn.execute_batch(sql));
    return tx.commit();
}

void compact(Connection& conn) {
    (void)conn.execute_batch("VACUUM");
}

}  // namespace quorvel::db
