/*
 * Tests the focus-profile repository functions against the fixture's database. Each helper takes
 * the database lock for a single repository call and drops it on return, so tests call helpers one
 * after another. The tests cover several things: the row an insert answers and its JSON form, the
 * list order (used profiles by last use, then unused ones newest first), the mode CHECK on insert
 * and update, updates that keep the stored times, touches of unknown ids, and how damaged stored
 * values read back. A fake clock supplies every creation and use time, and tests set it or advance
 * it in whole seconds so that orderings are fixed.
 */
#include "db/repo/focus_profiles.h"

#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

// Builds fields that pass the mode check for "classic" by default, with 25 minutes, a 5-minute
// break, 4 cycles and blocks applied; tests change single fields of the result.
FocusProfileFields fields(std::string name, std::string mode = "classic") {
    FocusProfileFields f;
    f.name = std::move(name);
    f.description = "desc";
    f.mode = std::move(mode);
    f.duration_minutes = 25;
    f.break_minutes = 5;
    f.cycles = 4;
    f.blocked_app_ids_json = "[1]";
    f.blocked_sites_json = R"(["example.com"])";
    f.apply_blocks = true;
    return f;
}

class FocusProfilesTest : public test::DbTest {
  protected:
    Result<std::vector<FocusProfile>> list() {
        auto guard = db_->lock();
        return list_focus_profiles(*guard);
    }

    // A failed list is recorded as a test failure and yields an empty name list, so the caller's
    // comparison fails instead of reading an error value.
    std::vector<std::string> listed_names() {
        auto all = list();
        EXPECT_TRUE(all.has_value()) << all.error().display();
        std::vector<std::string> names;
        for (const auto& p : all.value_or(std::vector<FocusProfile>{})) names.push_back(p.name);
        return names;
    }

    // For inserts that must succeed. A failure is recorded and a default profile is answered so
    // the test can go on.
    FocusProfile insert(const FocusProfileFields& f) {
        auto r = create(f);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(FocusProfile{});
    }

    Result<FocusProfile> create(const FocusProfileFields& f) {
        auto guard = db_->lock();
        return create_focus_profile(*guard, f);
    }

    Result<FocusProfile> save(int64_t id, const FocusProfileFields& f) {
        auto guard = db_->lock();
        return save_focus_profile(*guard, id, f);
    }

    // ASSERT_TRUE in a void helper returns from this helper only; the calling test keeps running
    // after a failed touch.
    void touch(int64_t id) {
        auto guard = db_->lock();
        ASSERT_TRUE(touch_focus_profile(*guard, id));
    }

    // Every time a test expects is derived from this start, from set() or from the advances after
    // it.
    test::FakeClock clock_{{1714557600, 0}};  // 2024-05-01T10:00:00Z
};

TEST_F(FocusProfilesTest, InsertAnswersTheNewRowInItsJsonForm) {
    // The half second shows that creation times keep milliseconds: the JSON gives .500Z while the
    // stored text at the count query gives .500+00:00.
    clock_.set("2024-05-01T10:00:00.5Z");
    FocusProfileFields f = fields("Deep work", "deep");
    f.description = std::nullopt;
    f.apply_blocks = false;
    FocusProfile p = insert(f);
    EXPECT_EQ(dump_json(to_json(p)),
              R"({"id":1,"name":"Deep work","description":null,"mode":"deep",)"
              R"("duration_minutes":25,"break_minutes":5,"cycles":4,"blocked_app_ids_json":"[1]",)"
              R"("blocked_sites_json":"[\"example.com\"]","apply_blocks":false,)"
              R"("created_at":"2024-05-01T10:00:00.500Z","last_used_at":null,"locked":false})");
    // The stored form differs from the JSON: the offset is +00:00 rather than Z, false is 0, and a
    // missing description is SQL NULL.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_profiles WHERE apply_blocks = 0 AND "
                     "description IS NULL AND created_at = '2024-05-01T10:00:00.500+00:00'"),
              1);

    // Texts go in unchanged: an empty description stays empty, nothing is range-checked.
    FocusProfileFields odd = fields("");
    odd.description = "";
    // A negative duration and a non-JSON sites text are both stored and read back as given.
    odd.duration_minutes = -5;
    odd.blocked_sites_json = "not json";
    FocusProfile q = insert(odd);
    EXPECT_EQ(q.description, "");
    EXPECT_EQ(q.duration_minutes, -5);
    EXPECT_EQ(q.blocked_sites_json, "not json");
}

// Trace: a, b and c are created at 10:00, 10:01 and 10:02 and never used, so they list newest
// first. a is touched at 10:03, d is created at 10:04, c is touched at 10:05 and a again at 10:06.
TEST_F(FocusProfilesTest, UsedProfilesListFirstThenTheNewest) {
    auto a = insert(fields("a"));
    clock_.advance_seconds(60);
    insert(fields("b"));
    clock_.advance_seconds(60);
    auto c = insert(fields("c"));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"c", "b", "a"}));

    clock_.advance_seconds(60);
    touch(a.id);
    clock_.advance_seconds(60);
    insert(fields("d"));  // newer than every other, but never used
    // Used rows come before unused ones whatever their creation time, so a (used) leads d (newer,
    // unused).
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"a", "d", "c", "b"}));

    clock_.advance_seconds(60);
    touch(c.id);
    // Among used rows the later use wins: c at 10:05 is ahead of a at 10:03.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"c", "a", "d", "b"}));
    clock_.advance_seconds(60);
    touch(a.id);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"a", "c", "d", "b"}));

    auto all = list();
    ASSERT_TRUE(all.has_value());
    // The front row is a, whose last use is the touch at 10:06.
    EXPECT_EQ(format_rfc3339(*all->front().last_used_at, OffsetStyle::Zulu),
              "2024-05-01T10:06:00Z");
}

// "Classic" with a capital fails because the CHECK compares text case-sensitively. The error's
// display is "database error: " followed by the database's own message.
TEST_F(FocusProfilesTest, ModeOutsideTheCheckIsRefusedAndNothingIsStored) {
    auto bad = create(fields("x", "Classic"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), AppError::Kind::Db);
    EXPECT_EQ(bad.error().display(),
              "database error: CHECK constraint failed: mode IN "
              "('classic', 'deep', 'custom')");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_profiles"), 0);

    auto p = insert(fields("x", "custom"));
    // The same check refuses an unknown mode on update, and the list still shows "x", so the
    // failed save left the row as it was.
    auto update = save(p.id, fields("y", "pomodoro"));
    ASSERT_FALSE(update.has_value());
    EXPECT_EQ(update.error().kind(), AppError::Kind::Db);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"x"}));
}

// Trace: the insert is at 10:00:00, the touch at 10:00:30 and the save at 10:01:00. The saved row
// must carry the creation and last-use times read after the touch, not the time of the save.
TEST_F(FocusProfilesTest, UpdateKeepsTheTimesAndReportsAMissingRow) {
    auto p = insert(fields("before"));
    clock_.advance_seconds(30);
    touch(p.id);
    auto touched = list();
    ASSERT_TRUE(touched.has_value());

    clock_.advance_seconds(30);
    FocusProfileFields f = fields("after", "deep");
    f.description = std::nullopt;
    // Zero cycles is accepted like any other number.
    f.cycles = 0;
    auto updated = save(p.id, f);
    ASSERT_TRUE(updated.has_value()) << updated.error().display();
    EXPECT_EQ(updated->name, "after");
    EXPECT_EQ(updated->mode, "deep");
    EXPECT_EQ(updated->description, std::nullopt);
    EXPECT_EQ(updated->cycles, 0);
    EXPECT_EQ(updated->created_at, touched->front().created_at);
    EXPECT_EQ(updated->last_used_at, touched->front().last_used_at);

    // Saving to an id with no row answers a not-found error that names the id, and it inserts
    // nothing.
    auto missing = save(42, f);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: no focus_profile with id 42 to update");
}

// The helper asserts that touching id 42 still succeeds, yet no row gains a last use.
TEST_F(FocusProfilesTest, TouchOfAnUnknownIdChangesNothing) {
    insert(fields("a"));
    touch(42);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_profiles WHERE last_used_at IS NOT NULL"), 0);
}

TEST_F(FocusProfilesTest, DamagedStoredValues) {
    // Written straight to the table: a creation time that is a bare date, apply_blocks 5, and no
    // description or last use.
    exec(
        "INSERT INTO focus_profiles (name, mode, duration_minutes, apply_blocks, created_at) "
        "VALUES ('bare date', 'classic', 25, 5, '2024-04-01')");
    // The clock is set after the insert, so the fallback time can be told apart from the stored
    // date.
    clock_.set("2024-06-01T08:00:00Z");
    // An unreadable creation time reads as the time of reading.
    auto all = list();
    ASSERT_TRUE(all.has_value()) << all.error().display();
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(format_rfc3339(all->front().created_at, OffsetStyle::Zulu), "2024-06-01T08:00:00Z");
    // Any non-zero apply_blocks, here 5, reads as true.
    EXPECT_TRUE(all->front().apply_blocks);

    // An unreadable last use fails every read that reaches the row.
    exec("UPDATE focus_profiles SET last_used_at = 'yesterday'");
    // A bad last use does not fall back as the creation time does; the whole list fails with a
    // conversion error at index 0.
    auto failed = list();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(),
              "database error: Conversion error from type Text at index: 0, input contains "
              "invalid characters");
    auto guard = db_->lock();
    auto one = get_focus_profile(*guard, all->front().id);
    ASSERT_FALSE(one.has_value());
    // A single-row read of the damaged row fails too, with its fault reported as a conversion
    // fault.
    EXPECT_EQ(one.error().db_fault(), DbFault::Conversion);

    // An id with no row gives a no-rows error, not a not-found one.
    auto none = get_focus_profile(*guard, 42);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is_no_rows());
}

}  // namespace
}  // namespace quorvel::db
