/*
 * Exercises the usage repository against a test database: foreground seconds kept per program and
 * day, tracked seconds for a registered app, and the per-day tick built from them. Each write goes
 * through a helper that takes the connection lock and then checks that no transaction is left
 * open, on success and on failure alike. The fake clock and a UTC zone fix "today" at kDay, so the
 * dates written and the dates read agree.
 */
#include "db/repo/usage.h"

#include <gtest/gtest.h>

#include "db/repo/apps.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

// Matches the date of the fake clock's time set in SetUp.
constexpr std::string_view kDay = "2024-06-15";

class UsageTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2024-06-15T08:30:00Z");
        auto guard = db_->lock();
        // A registered app is needed because usage_records refuses unknown app ids with a foreign
        // key failure, as TrackedSecondsAddUpAndNeedAnExistingApp shows.
        auto app = add_manual_app(*guard, "c:/x/game.exe", "Game");
        ASSERT_TRUE(app.has_value());
        app_id_ = app->id;
    }

    Result<void> foreground(std::string_view key, std::string_view name, int64_t seconds) {
        auto guard = db_->lock();
        auto r = add_foreground_seconds(*guard, key, name, kDay, seconds);
        // Checked whether the write succeeded or not, so a failed write that leaves its
        // transaction open is caught here.
        EXPECT_FALSE(guard->in_transaction());
        return r;
    }

    Result<void> tracked(int64_t app_id, int64_t seconds) {
        auto guard = db_->lock();
        auto r = add_usage_seconds(*guard, app_id, kDay, seconds);
        EXPECT_FALSE(guard->in_transaction());
        return r;
    }

    std::string stored_name(std::string_view key) {
        auto guard = db_->lock();
        return guard
            ->query_row("SELECT display_name FROM foreground_usage WHERE bundle_id = ?1",
                        column<std::string>(0), key)
            .value_or("<none>");
    }

    // UTC0 makes the local date of the fake time equal its UTC date, 2024-06-15.
    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_;
    int64_t app_id_ = 0;
};

TEST_F(UsageTest, ForegroundSecondsAddUpAndKeepTheLongerName) {
    // Zero and negative seconds are ignored entirely, and the count of zero shows no row was
    // created.
    ASSERT_TRUE(foreground("c:/x/a.exe", "a", 0));
    ASSERT_TRUE(foreground("c:/x/a.exe", "a", -3));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM foreground_usage"), 0);

    ASSERT_TRUE(foreground("c:/x/a.exe", "abc", 5));
    // Names are compared by length: "ab" (2 bytes) is shorter than the stored "abc" (3), so the
    // stored name stays.
    ASSERT_TRUE(foreground("c:/x/a.exe", "ab", 7));
    EXPECT_EQ(stored_name("c:/x/a.exe"), "abc");
    // A tie keeps the stored name, since "xyz" is also 3 bytes.
    ASSERT_TRUE(foreground("c:/x/a.exe", "xyz", 1));
    EXPECT_EQ(stored_name("c:/x/a.exe"), "abc");
    // Counted in bytes: "é" is two.
    ASSERT_TRUE(foreground("c:/x/a.exe", "éb", 1));
    EXPECT_EQ(stored_name("c:/x/a.exe"), "abc");
    // "éab" is 4 bytes, longer than 3, so it replaces "abc".
    ASSERT_TRUE(foreground("c:/x/a.exe", "éab", 1));
    EXPECT_EQ(stored_name("c:/x/a.exe"), "éab");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM foreground_usage"), 1);
    auto guard = db_->lock();
    auto row =
        guard->query_row("SELECT bundle_id, display_name, date, seconds FROM foreground_usage",
                         foreground_usage_from_row);
    ASSERT_TRUE(row.has_value());
    // Seconds add up across every positive write, 5 + 7 + 1 + 1 + 1 = 15, all in the one row for
    // this key and day.
    EXPECT_EQ(*row, (ForegroundUsage{"c:/x/a.exe", "éab", "2024-06-15", 15}));
}

TEST_F(UsageTest, FailedForegroundWriteRollsBackAndLeavesTheRow) {
    ASSERT_TRUE(foreground("c:/x/a.exe", "a", 10));
    // The trigger makes the UPDATE of the existing row fail, so the write returns SQLite's RAISE
    // text behind the display prefix.
    exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON foreground_usage "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto refused = foreground("c:/x/a.exe", "a", 5);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "database error: refused");
    // Still 10, not 15, because the refused write changed nothing.
    EXPECT_EQ(scalar("SELECT seconds FROM foreground_usage"), 10);
    exec("DROP TRIGGER refuse");

    // A stored value of the wrong type fails the read; the next write still works.
    exec("INSERT INTO foreground_usage VALUES ('c:/x/b.exe', 'b', '2024-06-15', 'many')");
    // The write for b reads the stored 'many' as its seconds and fails there, and the helper still
    // confirms its transaction was closed.
    ASSERT_FALSE(foreground("c:/x/b.exe", "b", 5).has_value());
    ASSERT_TRUE(foreground("c:/x/a.exe", "a", 5));
    // 10 from the first write plus 5 here; the refused write added nothing.
    EXPECT_EQ(scalar("SELECT seconds FROM foreground_usage WHERE bundle_id = 'c:/x/a.exe'"), 15);
}

TEST_F(UsageTest, StoredNameThatIsNotUtf8IsRepairedByTheNextWrite) {
    // As an older version stored a program whose file name is not UTF-8.
    exec(
        "INSERT INTO foreground_usage VALUES ('/opt/app\xEF\xBF\xBD', CAST(x'617070ff' AS TEXT), "
        "'2024-06-15', 6)");
    ASSERT_TRUE(foreground("/opt/app\xEF\xBF\xBD", "app", 6));
    ASSERT_TRUE(foreground("/opt/app\xEF\xBF\xBD", "app", 6));
    // Two writes of 6 on top of the stored 6 give 18.
    EXPECT_EQ(scalar("SELECT seconds FROM foreground_usage"), 18);
    // The expected name is longer in bytes than the incoming "app", so the stored name is kept in
    // its repaired form.
    EXPECT_EQ(stored_name("/opt/app\xEF\xBF\xBD"), "app\xEF\xBF\xBD");
}

TEST_F(UsageTest, TrackedSecondsAddUpAndNeedAnExistingApp) {
    auto none = [&] {
        auto guard = db_->lock();
        // -1 stands for a failed read, so a 0 shows that a date with no rows reads as zero and not
        // as an error.
        return tracked_seconds_for_date(*guard, app_id_, kDay).value_or(-1);
    };
    EXPECT_EQ(none(), 0);
    // Unlike foreground writes, zero tracked seconds still creates a row.
    ASSERT_TRUE(tracked(app_id_, 0));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage_records WHERE seconds = 0"), 1);
    ASSERT_TRUE(tracked(app_id_, 40));
    ASSERT_TRUE(tracked(app_id_, 2));
    // 0 + 40 + 2 = 42, all added to the same row.
    EXPECT_EQ(none(), 42);

    auto unknown = tracked(app_id_ + 1, 10);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().display(), "database error: FOREIGN KEY constraint failed");
    // Still one row, because the refused insert for the unknown app added none.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage_records"), 1);
}

TEST_F(UsageTest, UsageTickFields) {
    ASSERT_TRUE(foreground("c:/x/a.exe", "a", 100));
    ASSERT_TRUE(foreground("c:\\windows\\explorer.exe", "explorer", 20));
    // The same key on the day before, whose 999 seconds must reach neither today's total nor the
    // current app's seconds.
    exec("INSERT INTO foreground_usage VALUES ('c:/x/a.exe', 'a', '2024-06-14', 999)");
    auto tick = [&](std::optional<std::string> key, std::optional<std::string> name) {
        auto guard = db_->lock();
        auto r = build_usage_tick(*guard, kDay, key, name);
        EXPECT_TRUE(r.has_value());
        return r.value_or(UsageTick{});
    };

    UsageTick none = tick(std::nullopt, std::nullopt);
    // generated_at 1718440200 is the fake clock's 2024-06-15T08:30:00Z in Unix seconds, and 120 is
    // 100 + 20 from today's two rows.
    EXPECT_EQ(dump_json(to_json(none)),
              "{\"date\":\"2024-06-15\",\"total_today_seconds\":120,\"current_app_exe\":null,"
              "\"current_app_name\":null,\"current_app_seconds_today\":0,\"generated_at\":"
              "1718440200}");

    // An empty key is kept as given rather than read as no app, and it matches no row, so its
    // seconds are 0.
    UsageTick empty = tick(std::string(), std::string("x"));
    EXPECT_EQ(empty.current_app_exe, "");
    EXPECT_EQ(empty.current_app_seconds_today, 0);

    UsageTick current = tick(std::string("c:/x/a.exe"), std::string("a"));
    // 100 and not 1099, because only the kDay row for this key counts.
    EXPECT_EQ(current.current_app_seconds_today, 100);
    EXPECT_EQ(current.total_today_seconds, 120);
    EXPECT_EQ(tick(std::string("c:/x/unseen.exe"), std::nullopt).current_app_seconds_today, 0);
}

}  // namespace
}  // namespace quorvel::db
