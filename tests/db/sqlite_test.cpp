/*
 * Tests the SQLite wrapper: opening a file, typed column reads, parameter binding, the helpers for
 * one row, an optional row or a list, the statement cache, moving connections, and transactions
 * that roll back unless committed. Column reads are strict. A value is read only when its storage
 * class suits the requested type, and each refusal is a Db error whose message names the storage
 * class, the index and the column name. escape_like and the day-window helpers are tested further
 * down.
 */
#include "db/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/repo/window.h"
#include "support/clock.h"
#include "support/temp_dir.h"

namespace quorvel::db {
namespace {

class SqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh file in its own temporary folder, so rows changed by one test
        // never reach another.
        auto c =
            Connection::open(dir_.file("t.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(c.has_value());
        conn_.emplace(std::move(*c));
        // Row 1 holds one value of each storage class plus a NULL; row 2 has an integer beyond the
        // 32-bit range, digits stored as text, and an empty blob.
        ASSERT_TRUE(conn_->execute_batch(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB, n INTEGER);"
            "INSERT INTO t VALUES (1, 42, 1.5, 'text', x'00ff', NULL);"
            "INSERT INTO t VALUES (2, 5000000000, 2.0, '12', x'', NULL);"));
    }
    test::TempDir dir_;
    std::optional<Connection> conn_;
};

TEST_F(SqliteTest, StrictReadsCheckTheStorageClassFirst) {
    auto row_of = [&](const char* sql, auto reader) { return conn_->query_row(sql, reader); };
    // Matching storage classes read.
    EXPECT_EQ(row_of("SELECT i FROM t WHERE id = 1", column<int64_t>(0)).value(), 42);
    EXPECT_EQ(row_of("SELECT s FROM t WHERE id = 1", column<std::string>(0)).value(), "text");
    EXPECT_EQ(row_of("SELECT r FROM t WHERE id = 1", column<double>(0)).value(), 1.5);
    // An integer widens to double and, on the next line, to bool; the reverse directions are
    // refused below.
    EXPECT_EQ(row_of("SELECT i FROM t WHERE id = 1", column<double>(0)).value(), 42.0);
    EXPECT_TRUE(row_of("SELECT i FROM t WHERE id = 1", column<bool>(0)).value());
    EXPECT_EQ(row_of("SELECT n FROM t WHERE id = 1", column<std::optional<int64_t>>(0)).value(),
              std::nullopt);

    struct Case {
        const char* sql;
        // A captureless lambda converts to this plain function pointer, which lets one table hold
        // every case.
        Result<int64_t> (*read)(const Row&);
        const char* message;
    };
    auto int_reader = [](const Row& r) { return r.get<int64_t>(0); };
    const Case cases[] = {
        {"SELECT s, id FROM t WHERE id = 2", int_reader,
         "Invalid column type Text at index: 0, name: s"},
        {"SELECT r AS ratio FROM t WHERE id = 1", int_reader,
         "Invalid column type Real at index: 0, name: ratio"},
        {"SELECT n FROM t WHERE id = 1", int_reader,
         "Invalid column type Null at index: 0, name: n"},
        {"SELECT b FROM t WHERE id = 1", int_reader,
         "Invalid column type Blob at index: 0, name: b"},
        {"SELECT i FROM t WHERE id = 99", int_reader, "Query returned no rows"},
    };
    for (const auto& c : cases) {
        auto r = conn_->query_row(c.sql, c.read);
        ASSERT_FALSE(r.has_value()) << c.sql;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
        EXPECT_EQ(r.error().message(), c.message) << c.sql;
    }
    auto text_from_int = conn_->query_row("SELECT i FROM t WHERE id = 1", column<std::string>(0));
    // An integer does not become text, although it does become a double.
    EXPECT_EQ(text_from_int.error().message(), "Invalid column type Integer at index: 0, name: i");
    auto narrow = conn_->query_row("SELECT i FROM t WHERE id = 2", column<int32_t>(0));
    // 5000000000 is beyond int32_t's range, so the narrowing read fails instead of wrapping.
    EXPECT_EQ(narrow.error().message(), "Integer 5000000000 out of range at index 0");
    auto no_rows = conn_->query_row("SELECT i FROM t WHERE id = 99", column<int64_t>(0));
    // is_no_rows lets callers tell an absent row from a failed read, and display puts "database
    // error: " before the message.
    EXPECT_TRUE(no_rows.error().is_no_rows());
    EXPECT_EQ(no_rows.error().display(), "database error: Query returned no rows");
}

TEST_F(SqliteTest, InvalidUtf8TextIsAConversionError) {
    // The CAST stores bytes that are not valid UTF-8 as TEXT, so the storage-class check passes
    // and the UTF-8 check fails afterwards.
    ASSERT_TRUE(conn_->execute("INSERT INTO t (id, s) VALUES (3, CAST(x'61ff' AS TEXT))"));
    auto r = conn_->query_row("SELECT s FROM t WHERE id = 3", column<std::string>(0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "Conversion error from type Text at index: 0, invalid utf-8 sequence");
}

TEST_F(SqliteTest, NumberedParametersListsAndOptionalRows) {
    // ?1 to ?4 bind in argument order, the empty optional binds NULL, and execute returns the
    // changed-row count, 1.
    ASSERT_EQ(conn_
                  ->execute("INSERT INTO t (id, i, s, n) VALUES (?1, ?2, ?3, ?4)", 10, int64_t{7},
                            std::string("seven"), std::optional<int64_t>())
                  .value(),
              1);
    EXPECT_EQ(conn_->last_insert_rowid(), 10);
    auto ids =
        conn_->query_list("SELECT id FROM t WHERE id >= ?1 ORDER BY id", column<int64_t>(0), 2);
    // Row 2 and the newly inserted row 10 meet ?1 = 2; row 1 does not.
    EXPECT_EQ(ids.value(), (std::vector<int64_t>{2, 10}));
    auto none = conn_->query_optional("SELECT s FROM t WHERE id = ?1", column<std::string>(0), 99);
    EXPECT_EQ(none.value(), std::nullopt);
    // A list fails as a whole on the first row that cannot be mapped.
    auto texts = conn_->query_list("SELECT s FROM t ORDER BY id", column<std::string>(0));
    // s is text in every row (1, 2 and 10), so the whole list maps.
    EXPECT_TRUE(texts.has_value());
    // n is NULL in every row, so the very first row fails the int64_t read.
    auto bad = conn_->query_list("SELECT n FROM t ORDER BY id", column<int64_t>(0));
    EXPECT_FALSE(bad.has_value());
    // A statement the engine rejects carries SQLite's own message.
    auto dup = conn_->execute("INSERT INTO t (id) VALUES (1)");
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().message(), "UNIQUE constraint failed: t.id");
    // db_code keeps SQLite's extended result code, which tells a primary key clash from other
    // constraint failures.
    EXPECT_EQ(dup.error().db_code(), SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST_F(SqliteTest, CachedStatementsAreReusedAndMayNest) {
    // The same SQL prepared while an earlier copy is still stepping gets its own statement.
    const char* sql = "SELECT id FROM t ORDER BY id";
    // outer stays open on row 1 while inner runs the same SQL to its end.
    auto outer = conn_->prepare(sql);
    ASSERT_TRUE(outer.has_value());
    ASSERT_TRUE(outer->step().value());
    auto inner = conn_->query_list(sql, column<int64_t>(0));
    EXPECT_EQ(inner.value(), (std::vector<int64_t>{1, 2}));
    // outer is still on row 1 and then steps to row 2, so the inner query neither reset nor shared
    // its statement.
    EXPECT_EQ(outer->row().get<int64_t>(0).value(), 1);
    ASSERT_TRUE(outer->step().value());
    EXPECT_EQ(outer->row().get<int64_t>(0).value(), 2);
    // Bindings do not leak from one use of a cached statement to the next.
    ASSERT_TRUE(conn_->execute("UPDATE t SET n = ?1 WHERE id = ?2", 5, 1));
    // The read below gives NULL, so this binding replaced the 5 bound in the previous run.
    auto r = conn_->execute("UPDATE t SET n = ?1 WHERE id = ?2", Null{}, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(conn_->query_row("SELECT n IS NULL FROM t WHERE id = 1", column<bool>(0)).value(),
              true);
}

// Moving a connection onto an open one closes the old one once, with its
// cached statements: the old form ran the destructor in place, then assigned
// to the destroyed cache and freed it twice.
TEST_F(SqliteTest, MovingOntoAnOpenConnectionClosesTheOldOneOnce) {
    // Both connections cache a statement through query_list first, so each side has a non-empty
    // cache when the move happens.
    ASSERT_TRUE(conn_->query_list("SELECT id FROM t", column<int64_t>(0)).has_value());
    auto other =
        Connection::open(dir_.file("u.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(other->execute_batch("CREATE TABLE u (x INTEGER); INSERT INTO u VALUES (7);"));
    ASSERT_TRUE(other->query_list("SELECT x FROM u", column<int64_t>(0)).has_value());
    *conn_ = std::move(*other);
    // After the move conn_ works on u.sqlite, reading 7 from table u, which t.sqlite does not
    // have.
    EXPECT_EQ(conn_->query_row("SELECT x FROM u", column<int64_t>(0)).value(), 7);
}

TEST_F(SqliteTest, TransactionLeftOpenRollsBack) {
    {
        // Dropping tx at the end of this scope without a commit rolls back the DELETE.
        auto tx = Transaction::begin(*conn_);
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(conn_->execute("DELETE FROM t"));
        EXPECT_TRUE(conn_->in_transaction());
    }
    EXPECT_FALSE(conn_->in_transaction());
    // Both rows are back after the rollback.
    EXPECT_EQ(conn_->query_row("SELECT COUNT(*) FROM t", column<int64_t>(0)).value(), 2);
    {
        auto tx = Transaction::begin(*conn_);
        ASSERT_TRUE(conn_->execute("DELETE FROM t WHERE id = 1"));
        // The commit makes the delete stay when tx is dropped, which leaves 1 row.
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(conn_->query_row("SELECT COUNT(*) FROM t", column<int64_t>(0)).value(), 1);
}

}  // namespace
}  // namespace quorvel::db

namespace quorvel::db {
namespace {

TEST(EscapeLikeTest, EscapesBackslashFirstThenWildcards) {
    // The backslash is escaped first, so the backslashes placed before % and _ are not doubled:
    // a%b_c\d becomes a\%b\_c\\d.
    EXPECT_EQ(escape_like("a%b_c\\d"), "a\\%b\\_c\\\\d");
    EXPECT_EQ(escape_like("plain.exe"), "plain.exe");
}

TEST(DayWindowTest, ClampsToOneThroughThreeSixtyFive) {
    // Values below 1 become 1 and values above 365 become 365, INT64_MAX included.
    for (auto [in, out] : {std::pair<int64_t, int64_t>{-5, 1},
                           {0, 1},
                           {1, 1},
                           {2, 2},
                           {365, 365},
                           {366, 365},
                           {INT64_MAX, 365}}) {
        EXPECT_EQ(clamp_n_days(in), out) << in;
    }
    test::ScopedTz tz("UTC0");
    test::FakeClock clock;
    clock.set("2024-03-01T12:00:00Z");
    // Three days ending today, counted inclusively: 2024 has a 29 February, so the window is 28
    // Feb, 29 Feb and 1 Mar.
    auto w = n_days_window(3).value();
    EXPECT_EQ(w.first, "2024-02-28");
    EXPECT_EQ(w.last, "2024-03-01");
    // 0 is clamped to 1, which gives a window of today alone.
    EXPECT_EQ(n_days_window(0).value().first, "2024-03-01");
    // 1000 is clamped to 365 days ending 2024-03-01, and the year back includes 29 February, so
    // the window starts on 2023-03-03 rather than 03-02.
    EXPECT_EQ(n_days_window(1000).value().first, "2023-03-03");
}

}  // namespace
}  // namespace quorvel::db
