#include "db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/db_fixture.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::db {
namespace {

using test::DbTest;
using test::TempDir;

struct ColumnInfo {
    std::string name, type;
    bool not_null;
    std::optional<std::string> dflt;
    int pk;
    bool operator==(const ColumnInfo&) const = default;
};

// Lets gtest print a mismatching column; a column without a default prints a dash.
std::ostream& operator<<(std::ostream& os, const ColumnInfo& c) {
    return os << c.name << " " << c.type << (c.not_null ? " NOT NULL" : "") << " default "
              << c.dflt.value_or("-") << " pk " << c.pk;
}

std::vector<ColumnInfo> columns_of(Connection& conn, const std::string& table) {
    auto rows = conn.query_list(
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)",
        [](const Row& r) -> Result<ColumnInfo> {
            QV_TRY(auto name, r.get<std::string>(0));
            QV_TRY(auto type, r.get<std::string>(1));
            QV_TRY(auto nn, r.get<bool>(2));
            // dflt_value is NULL for a column without a default, hence the optional.
            QV_TRY(auto dflt, r.get<std::optional<std::string>>(3));
            QV_TRY(auto pk, r.get<int>(4));
            return ColumnInfo{name, type, nn, dflt, pk};
        },
        table);
    return rows.value();
}

// Returns the names of schema objects of one type, excluding those starting with sqlite, sorted so
// that the list lines up with std::map's key order.
std::vector<std::string> names(Connection& conn, const char* type) {
    return conn
        .query_list(
            "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY "
            "name",
            column<std::string>(0), type)
        .value();
}

// For each table, lists the columns in declared order with declared type, NOT NULL flag, default
// text as SQLite keeps it (string defaults keep their quotes) and key position. Composite keys
// such as usage_records number their parts 1 and 2. The map's keys are also the complete list of
// expected tables.
const std::map<std::string, std::vector<ColumnInfo>> kExpectedColumns = {
    {"apps",
     {{"id", "INTEGER", false, {}, 1},
      {"bundle_id", "TEXT", true, {}, 0},
      {"display_name", "TEXT", true, {}, 0},
      {"category", "TEXT", true, "'other'", 0},
      {"daily_limit_minutes", "INTEGER", false, {}, 0},
      {"block_mode", "TEXT", true, "'none'", 0},
      {"daily_limit_extra_minutes", "INTEGER", true, "0", 0},
      {"daily_limit_extra_date", "TEXT", false, {}, 0},
      {"block_days_of_week", "INTEGER", true, "127", 0},
      {"block_warning_minutes", "INTEGER", true, "5", 0}}},
    {"usage_records",
     {{"app_id", "INTEGER", true, {}, 1},
      {"date", "TEXT", true, {}, 2},
      {"seconds", "INTEGER", true, "0", 0}}},
    {"foreground_usage",
     {{"bundle_id", "TEXT", true, {}, 1},
      {"display_name", "TEXT", true, {}, 0},
      {"date", "TEXT", true, {}, 2},
      {"seconds", "INTEGER", true, "0", 0}}},
    {"schedules",
     {{"id", "INTEGER", false, {}, 1},
      {"name", "TEXT", true, {}, 0},
      {"enabled", "INTEGER", true, "1", 0},
      {"days_of_week", "INTEGER", true, {}, 0},
      {"start_minutes", "INTEGER", true, {}, 0},
      {"end_minutes", "INTEGER", true, {}, 0},
      {"app_ids_json", "TEXT", true, "'[]'", 0},
      {"start_date", "TEXT", false, {}, 0},
      {"end_date", "TEXT", false, {}, 0}}},
    {"focus_sessions",
     {{"id", "INTEGER", false, {}, 1},
      {"started_at", "TEXT", true, {}, 0},
      {"ended_at", "TEXT", false, {}, 0},
      {"duration_seconds", "INTEGER", true, {}, 0},
      {"session_type", "TEXT", true, {}, 0},
      {"completed", "INTEGER", true, "0", 0},
      {"profile_id", "INTEGER", false, {}, 0},
      {"mode", "TEXT", false, {}, 0}}},
    {"app_settings", {{"key", "TEXT", false, {}, 1}, {"value", "TEXT", true, {}, 0}}},
    {"blocked_websites",
     {{"id", "INTEGER", false, {}, 1},
      {"domain", "TEXT", true, {}, 0},
      {"added_at", "TEXT", true, {}, 0}}},
    {"site_time",
     {{"date", "TEXT", true, {}, 1},
      {"domain", "TEXT", true, {}, 2},
      {"seconds", "INTEGER", true, "0", 0},
      {"last_seen_at", "TEXT", true, {}, 0}}},
    {"focus_profiles",
     {{"id", "INTEGER", false, {}, 1},
      {"name", "TEXT", true, {}, 0},
      {"description", "TEXT", false, {}, 0},
      {"mode", "TEXT", true, {}, 0},
      {"duration_minutes", "INTEGER", true, {}, 0},
      {"break_minutes", "INTEGER", true, "0", 0},
      {"cycles", "INTEGER", true, "0", 0},
      {"blocked_app_ids_json", "TEXT", true, "'[]'", 0},
      {"blocked_sites_json", "TEXT", true, "'[]'", 0},
      {"apply_blocks", "INTEGER", true, "1", 0},
      {"created_at", "TEXT", true, {}, 0},
      {"last_used_at", "TEXT", false, {}, 0},
      {"locked", "INTEGER", true, "0", 0}}},
    {"context_rules",
     {{"id", "INTEGER", false, {}, 1},
      {"name", "TEXT", true, {}, 0},
      {"is_active", "INTEGER", true, "1", 0},
      {"condition_type", "TEXT", true, {}, 0},
      {"condition_value", "TEXT", true, "'{}'", 0},
      {"action_type", "TEXT", true, {}, 0},
      {"action_value", "TEXT", true, "'{}'", 0},
      {"last_applied_at", "TEXT", false, {}, 0},
      {"created_at", "TEXT", true, {}, 0}}},
    {"blocked_patterns",
     {{"id", "INTEGER", false, {}, 1},
      {"pattern", "TEXT", true, {}, 0},
      {"is_regex", "INTEGER", true, "0", 0},
      {"label", "TEXT", false, {}, 0},
      {"is_active", "INTEGER", true, "1", 0},
      {"added_at", "TEXT", true, {}, 0}}},
    {"coach_insights",
     {{"id", "INTEGER", false, {}, 1},
      {"kind", "TEXT", true, {}, 0},
      {"title", "TEXT", true, {}, 0},
      {"body", "TEXT", true, {}, 0},
      {"generated_at", "TEXT", true, {}, 0},
      {"period_start", "TEXT", false, {}, 0},
      {"period_end", "TEXT", false, {}, 0},
      {"read_at", "TEXT", false, {}, 0},
      {"is_personalized", "INTEGER", true, "1", 0}}},
    {"app_visits", {{"date", "TEXT", false, {}, 1}, {"first_visit_at", "INTEGER", true, {}, 0}}},
    {"limit_closes",
     {{"app_id", "INTEGER", true, {}, 1},
      {"kind", "TEXT", true, {}, 2},
      {"source", "INTEGER", true, {}, 3},
      {"date", "TEXT", true, {}, 0},
      {"run", "INTEGER", true, {}, 0}}},
};

// Maps each index name to the table and column part of its CREATE INDEX text. Because that part is
// matched as written, column order and DESC both count.
const std::map<std::string, std::string> kExpectedIndexes = {
    {"idx_blocked_websites_domain", "blocked_websites(domain)"},
    {"idx_usage_records_date", "usage_records(date)"},
    {"idx_focus_sessions_started_at", "focus_sessions(started_at)"},
    {"idx_foreground_usage_date", "foreground_usage(date)"},
    {"idx_foreground_usage_seconds", "foreground_usage(seconds)"},
    {"idx_site_time_date", "site_time(date)"},
    {"idx_site_time_seconds", "site_time(date, seconds DESC)"},
    {"idx_focus_profiles_last_used", "focus_profiles(last_used_at DESC)"},
    {"idx_focus_sessions_profile", "focus_sessions(profile_id)"},
    {"idx_context_rules_active", "context_rules(is_active)"},
    {"idx_blocked_patterns_active", "blocked_patterns(is_active)"},
    {"idx_coach_insights_recent", "coach_insights(generated_at DESC)"},
};

void expect_full_schema(Connection& conn) {
    std::vector<std::string> expected_tables;
    // std::map yields its keys sorted, matching the ORDER BY in names, so the schema must hold
    // exactly these tables, no more and no fewer.
    for (const auto& [name, cols] : kExpectedColumns) expected_tables.push_back(name);
    EXPECT_EQ(names(conn, "table"), expected_tables);
    for (const auto& [table, cols] : kExpectedColumns) {
        EXPECT_EQ(columns_of(conn, table), cols) << "table " << table;
    }
    std::vector<std::string> expected_indexes;
    for (const auto& [name, on] : kExpectedIndexes) {
        expected_indexes.push_back(name);
        // An ASSERT failing here returns from this helper only, and the calling test carries on.
        auto sql = conn.query_row("SELECT sql FROM sqlite_master WHERE name = ?1",
                                  column<std::string>(0), name);
        ASSERT_TRUE(sql.has_value()) << name;
        EXPECT_NE(sql->find(" ON " + on), std::string::npos) << *sql;
    }
    // This is checked after the loop so that an extra index shows up even when every expected one
    // matched.
    EXPECT_EQ(names(conn, "index"), expected_indexes);
    // The migrations must leave user_version at 13. A negative cache_size is read by SQLite as a
    // size in KiB rather than in pages.
    EXPECT_EQ(conn.query_row("PRAGMA user_version", column<int64_t>(0)).value(), 13);
    EXPECT_EQ(conn.query_row("PRAGMA journal_mode", column<std::string>(0)).value(), "wal");
    EXPECT_EQ(conn.query_row("PRAGMA foreign_keys", column<int64_t>(0)).value(), 1);
    EXPECT_EQ(conn.query_row("PRAGMA synchronous", column<int64_t>(0)).value(), 1);  // NORMAL
    EXPECT_EQ(conn.query_row("PRAGMA cache_size", column<int64_t>(0)).value(), -4096);
}

// Each of the three inserts is written to break one CHECK clause; only the first is checked for
// SQLite's message, the other two just for failing.
TEST_F(DbTest, FreshFileHasTheFullSchema) {
    auto guard = db_->lock();
    expect_full_schema(*guard);
    // The three CHECK clauses.
    auto check = guard->execute(
        "INSERT INTO context_rules (name, condition_type, action_type, created_at) VALUES ('r', "
        "'other', "
        "'add_app_block', 'x')");
    EXPECT_NE(check.error().message().find("CHECK constraint failed"), std::string::npos);
    EXPECT_FALSE(
        guard->execute("INSERT INTO coach_insights (kind, title, body, generated_at) VALUES "
                       "('tip', 't', 'b', 'x')"));
    EXPECT_FALSE(
        guard->execute("INSERT INTO focus_profiles (name, mode, duration_minutes, created_at) "
                       "VALUES ('p', 'Deep', 25, 'x')"));
}

// Setting user_version to 7 makes the file look old on reopening, so the migrations run again over
// a complete schema. They must add no schema objects, keep the row, and set the version back to
// 13.
TEST_F(DbTest, ReopeningChangesNothingButTheVersion) {
    exec(
        "INSERT INTO apps (bundle_id, display_name) VALUES ('code.exe', 'Code');"
        "PRAGMA user_version = 7;");
    auto before = scalar("SELECT COUNT(*) FROM sqlite_master");
    // Releases the fixture's handle before the same path is opened a second time.
    db_.reset();
    auto reopened = open_database(path_);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
    auto guard = (*reopened)->lock();
    expect_full_schema(*guard);
    EXPECT_EQ(guard->query_row("SELECT COUNT(*) FROM sqlite_master", column<int64_t>(0)).value(),
              before);
    EXPECT_EQ(guard->query_row("SELECT display_name FROM apps", column<std::string>(0)).value(),
              "Code");
}

// A raw Connection writes an older layout by hand. In it, apps lacks the later columns,
// focus_sessions has no profile_id or mode, several tables are missing, and focus_profiles has an
// ambient column that the current schema lacks. The rows put in beforehand must survive the
// migration.
TEST(DatabaseMigrationTest, OldLayoutIsBroughtUpToDateWithoutLosingRows) {
    TempDir dir;
    std::string path = dir.file("old.sqlite");
    {
        auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(conn.has_value());
        ASSERT_TRUE(conn->execute_batch(R"sql(
            CREATE TABLE apps (id INTEGER PRIMARY KEY AUTOINCREMENT, bundle_id TEXT NOT NULL UNIQUE,
                display_name TEXT NOT NULL, category TEXT NOT NULL DEFAULT 'other', daily_limit_minutes INTEGER,
                block_mode TEXT NOT NULL DEFAULT 'none');
            CREATE TABLE usage_records (app_id INTEGER NOT NULL REFERENCES apps(id) ON DELETE CASCADE,
                date TEXT NOT NULL, seconds INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (app_id, date));
            CREATE TABLE focus_sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, started_at TEXT NOT NULL,
                ended_at TEXT, duration_seconds INTEGER NOT NULL, session_type TEXT NOT NULL,
                completed INTEGER NOT NULL DEFAULT 0);
            CREATE TABLE focus_profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                description TEXT, mode TEXT NOT NULL CHECK (mode IN ('classic', 'deep', 'custom')),
                duration_minutes INTEGER NOT NULL, break_minutes INTEGER NOT NULL DEFAULT 0,
                cycles INTEGER NOT NULL DEFAULT 0, ambient TEXT,
                blocked_app_ids_json TEXT NOT NULL DEFAULT '[]', blocked_sites_json TEXT NOT NULL DEFAULT '[]',
                apply_blocks INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, last_used_at TEXT);
            INSERT INTO apps (bundle_id, display_name, daily_limit_minutes, block_mode)
                VALUES ('c:\apps\code.exe', 'Code', 60, 'soft'), ('slack.exe', 'Slack', NULL, 'none');
            INSERT INTO usage_records VALUES (1, '2024-05-01', 300);
            INSERT INTO focus_sessions (started_at, duration_seconds, session_type)
                VALUES ('2024-05-01T10:00:00+00:00', 1500, 'focus');
            INSERT INTO focus_profiles (name, mode, duration_minutes, ambient, created_at)
                VALUES ('Deep work', 'deep', 50, 'rain', '2024-05-01T09:00:00+00:00');
        )sql"));
    }
    auto opened = open_database(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    auto guard = (*opened)->lock();
    expect_full_schema(*guard);
    // Added columns carry their defaults into the old rows.
    auto apps = guard->query_list(
        "SELECT bundle_id, block_mode, daily_limit_extra_minutes, daily_limit_extra_date IS NULL, "
        "block_days_of_week, block_warning_minutes FROM apps ORDER BY id",
        [](const Row& r) -> Result<std::string> {
            std::string s;
            // Reads six columns as text or integer by their stored type and joins them with bars,
            // so one string holds a whole row.
            for (int i = 0; i < 6; ++i) {
                if (r.type(i) == ColumnType::Text) {
                    QV_TRY(auto t, r.get<std::string>(i));
                    s += t;
                } else {
                    QV_TRY(auto n, r.get<int64_t>(i));
                    s += std::to_string(n);
                }
                s += "|";
            }
            return s;
        });
    // The raw SQL keeps single backslashes, written doubled in this C++ literal. After the old
    // values come the added columns' defaults: 0, a NULL date read as 1 by IS NULL, 127 and 5.
    EXPECT_EQ(apps.value(), (std::vector<std::string>{"c:\\apps\\code.exe|soft|0|1|127|5|",
                                                      "slack.exe|none|0|1|127|5|"}));
    EXPECT_EQ(guard->query_row("SELECT seconds FROM usage_records", column<int64_t>(0)).value(),
              300);
    EXPECT_EQ(guard
                  ->query_row("SELECT profile_id IS NULL AND mode IS NULL FROM focus_sessions",
                              column<bool>(0))
                  .value(),
              true);
    EXPECT_EQ(guard->query_row("SELECT name FROM focus_profiles", column<std::string>(0)).value(),
              "Deep work");
    // The ambient column is gone while the profile's row was kept.
    EXPECT_FALSE(column_exists(*guard, "focus_profiles", "ambient").value());
}

// Names match without regard to ASCII case, and a table that does not exist gives false rather
// than an error.
TEST_F(DbTest, ColumnTestIgnoresAsciiCaseOnly) {
    auto guard = db_->lock();
    EXPECT_TRUE(column_exists(*guard, "apps", "BLOCK_MODE").value());
    EXPECT_TRUE(column_exists(*guard, "apps", "Bundle_Id").value());
    EXPECT_FALSE(column_exists(*guard, "apps", "ambient").value());
    EXPECT_FALSE(column_exists(*guard, "no_such_table", "id").value());
}

TEST_F(DbTest, WipeEmptiesEverythingButVisitsAndIdsKeepClimbing) {
    exec(R"sql(
        INSERT INTO apps (bundle_id, display_name) VALUES ('a.exe', 'A'), ('b.exe', 'B');
        INSERT INTO usage_records VALUES (1, '2024-05-01', 10);
        INSERT INTO foreground_usage VALUES ('a.exe', 'a', '2024-05-01', 10);
        INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) VALUES ('s', 127, 0, 60);
        INSERT INTO focus_profiles (name, mode, duration_minutes, created_at) VALUES ('p', 'classic', 25, 'x');
        INSERT INTO focus_sessions (started_at, duration_seconds, session_type, profile_id) VALUES ('x', 1, 'f', 1);
        INSERT INTO app_settings VALUES ('theme', 'light');
        INSERT INTO blocked_websites (domain, added_at) VALUES ('x.com', 'x');
        INSERT INTO blocked_patterns (pattern, added_at) VALUES ('p', 'x');
        INSERT INTO site_time VALUES ('2024-05-01', 'x.com', 5, 'x');
        INSERT INTO context_rules (name, condition_type, action_type, created_at)
            VALUES ('r', 'focus_mode_active', 'resume_all_blocks', 'x');
        INSERT INTO coach_insights (kind, title, body, generated_at) VALUES ('pattern', 't', 'b', 'x');
        INSERT INTO app_visits VALUES ('2024-05-01', 1714521600);
        INSERT INTO limit_closes VALUES (2, 'daily_limit', 0, '2024-05-01', 60);
    )sql");
    // The guard returned by lock() is a temporary that lives only until the end of this statement.
    ASSERT_TRUE(wipe_user_tables(*db_->lock()).has_value());
    // Every table in kExpectedColumns was seeded with at least one row, and only app_visits keeps
    // it.
    for (const auto& [table, cols] : kExpectedColumns) {
        int64_t expected = table == "app_visits" ? 1 : 0;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table), expected) << table;
    }
    // The wiped apps had ids 1 and 2, so a new row getting 3 shows that the id counter survived
    // the wipe.
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('c.exe', 'C')");
    EXPECT_EQ(scalar("SELECT id FROM apps"), 3);
}

// The trigger aborts any delete from apps, so the wipe fails part way. The other tables still
// holding their rows shows that the wipe's deletes were undone together.
TEST_F(DbTest, WipeThatFailsHalfWayLeavesEveryRow) {
    exec(R"sql(
        INSERT INTO apps (bundle_id, display_name) VALUES ('a.exe', 'A');
        INSERT INTO usage_records VALUES (1, '2024-05-01', 10);
        INSERT INTO app_settings VALUES ('theme', 'light');
        CREATE TRIGGER refuse BEFORE DELETE ON apps BEGIN SELECT RAISE(ABORT, 'refused'); END;
    )sql");
    auto r = wipe_user_tables(*db_->lock());
    ASSERT_FALSE(r.has_value());
    // The display is the database error prefix followed by the message given to RAISE.
    EXPECT_EQ(r.error().display(), "database error: refused");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage_records"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_settings"), 1);
    auto guard = db_->lock();
    // The connection must not be left inside a transaction, or its next write would join that
    // unfinished one.
    EXPECT_FALSE(guard->in_transaction());
}

TEST(DatabaseOpenTest, FailuresAreReported) {
    TempDir dir;
    // The parent "folder" is a file: the folder cannot be created.
    std::ofstream(dir.file("blocker")) << "x";
    // Opening creates the missing parent folders, which fails when a part of the path is a regular
    // file. The error kind is Io and the display carries the OS error number.
    auto io = open_database(dir.file("blocker") + "/sub/quorvel.sqlite");
    ASSERT_FALSE(io.has_value());
    EXPECT_EQ(io.error().kind(), AppError::Kind::Io);
    EXPECT_NE(io.error().display().find("(os error 20)"), std::string::npos)
        << io.error().display();

    // A file that is not a database: a Db error, and nothing written into it.
    std::string junk = dir.file("junk.sqlite");
    // A file of 4096 bytes of text has no SQLite header, so opening fails with SQLite's
    // not-a-database message.
    std::ofstream(junk) << std::string(4096, 'j');
    auto db = open_database(junk);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().display(), "database error: file is not a database");
}

// The permission bits of a file or folder.
unsigned mode_of(const std::filesystem::path& path) {
    // Zero-initialized, so a failed stat, which already fails the test, yields mode 0.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    return st.st_mode & 07777;
}

// The usual umask while it lives, so that modes do not depend on the caller's.
class UsualUmask {
  public:
    // umask installs the new mask and returns the old one, which the destructor puts back. Copying
    // is deleted so that the old mask is restored exactly once.
    UsualUmask() : old_(::umask(022)) {}
    ~UsualUmask() { ::umask(old_); }
    UsualUmask(const UsualUmask&) = delete;
    UsualUmask& operator=(const UsualUmask&) = delete;

  private:
    mode_t old_;
};

// open_database creates the missing folders, and the last of them must be 0700. The intermediate
// share folder gets the plain mkdir mode under umask 022, 0777 masked to 0755.
TEST(DatabasePermissionsTest, NewFolderAndFileAreTheUsersAlone) {
    UsualUmask umask;
    TempDir dir;
    auto folder = dir.path() / "share" / "com.quorvel.app";
    auto db = open_database((folder / "quorvel.sqlite").string());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    // The file and its -wal and -shm companions must all be 0600.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "quorvel.sqlite"), 0600u);
    // The engine's companions follow the file.
    EXPECT_EQ(mode_of(folder / "quorvel.sqlite-wal"), 0600u);
    EXPECT_EQ(mode_of(folder / "quorvel.sqlite-shm"), 0600u);
    // Folders above are the user's own business.
    EXPECT_EQ(mode_of(dir.path() / "share"), 0755u);
}

// After the first open, the folder is loosened to 0755 and the file to 0664. Reopening must set
// the file back to 0600 but leave the existing folder as it was.
TEST(DatabasePermissionsTest, AnExistingFileIsTightenedItsFolderLeftAlone) {
    UsualUmask umask;
    TempDir dir;
    auto folder = dir.path() / "com.quorvel.app";
    std::string path = (folder / "quorvel.sqlite").string();
    ASSERT_TRUE(open_database(path).has_value());
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    std::filesystem::permissions(path, std::filesystem::perms(0664));
    auto reopened = open_database(path);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(folder), 0755u);
}

std::string file_bytes(const std::string& path) {
    return test::read_small_file(path);
}

// Builds a WAL-mode file of 2000 rows with 200-character bodies, leaves one more row only in the
// -wal, and then overwrites a page in the middle of the main file. open_database must fail with
// SQLITE_CORRUPT and leave both files byte for byte as they were.
TEST(DatabaseOpenTest, ADamagedFileIsLeftAsItWasFound) {
    TempDir dir;
    std::string path = dir.file("quorvel.sqlite");
    {
        auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(conn.has_value());
        ASSERT_TRUE(conn->execute_batch(R"sql(
            PRAGMA journal_mode = WAL;
            CREATE TABLE filler (id INTEGER PRIMARY KEY, body TEXT);
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
                INSERT INTO filler (body) SELECT printf('%0200d', i) FROM n;
        )sql"));
    }
    {
        // A session that ended without folding its log in: the newest rows are in the -wal.
        auto conn = Connection::open(path, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(conn.has_value());
        // Turning off the checkpoint on close keeps the newest row in the -wal instead of folding
        // it into the main file.
        sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_TRUE(conn->execute_batch("INSERT INTO filler (body) VALUES ('newest')"));
    }
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    {
        // Garbage over a page of old rows, one the log does not hold.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Halving the page count rounds down to a page boundary near the middle. For example, a
        // file of 110 pages of 4096 bytes gives page 55, at byte 225280.
        f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 4096 / 2 * 4096));
        f << std::string(4096, '\x5a');
    }
    // Both files are read before the open, so any write during the failed open shows as a
    // difference.
    const std::string file = file_bytes(path), log = file_bytes(path + "-wal");

    auto db = open_database(path);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().kind(), AppError::Kind::Db);
    EXPECT_EQ(db.error().db_code(), SQLITE_CORRUPT);
    // Only the start of the display is fixed, since detail follows the opening parenthesis.
    EXPECT_NE(db.error().display().find("database error: database disk image is malformed ("),
              std::string::npos)
        << db.error().display();
    EXPECT_TRUE(file_bytes(path) == file) << "the damaged file was written to";
    EXPECT_TRUE(file_bytes(path + "-wal") == log) << "the log was folded in or changed";
}

// XDG_DATA_HOME is used only when it is an absolute path; a relative one falls back to HOME with
// .local/share. The app folder and file name are appended in both cases.
TEST(DatabasePathTest, FollowsTheXdgDataHome) {
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const char* old_home = std::getenv("HOME");
    // The values are copied into strings because later setenv calls may invalidate the pointers
    // that getenv returned.
    std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

    setenv("XDG_DATA_HOME", "/data/user", 1);
    EXPECT_EQ(database_path().value(), "/data/user/com.quorvel.app/quorvel.sqlite");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(database_path().value(), "/home/someone/.local/share/com.quorvel.app/quorvel.sqlite");
    // Computing the path must not create any of its folders.
    EXPECT_FALSE(std::filesystem::exists("/home/someone/.local/share/com.quorvel.app"));

    // Puts back or unsets each variable as it was found, so that later tests see the original
    // environment.
    if (old_xdg)
        setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
}  // namespace quorvel::db
