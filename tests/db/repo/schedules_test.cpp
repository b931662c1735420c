/*
 * Tests the schedule repository. Create answers the stored row and list answers rows in id order.
 * Values are stored without checks, and any non-zero enabled reads as true. One row with a wrongly
 * typed column fails the whole list. Switching enabled answers not-found for a missing id. Each
 * helper holds the database lock for one repository call.
 */
#include "db/repo/schedules.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

class SchedulesTest : public test::DbTest {
  protected:
    Result<std::vector<Schedule>> list() {
        auto guard = db_->lock();
        return list_schedules(*guard);
    }

    Schedule insert(std::string_view name, std::optional<std::string> app_ids = std::nullopt) {
        // Fixed field values shared by every insert through this helper; only the name and the
        // optional app list vary.
        ScheduleFields fields{.name = std::string(name),
                              .enabled = true,
                              .days_of_week = 31,
                              .start_minutes = 540,
                              .end_minutes = 1020};
        // With no app list given, the field keeps its default, which reads back as "[]" as the
        // first test shows.
        if (app_ids) fields.app_ids_json = *app_ids;
        auto r = create(fields);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(Schedule{});
    }

    Result<Schedule> create(const ScheduleFields& fields) {
        auto guard = db_->lock();
        return create_schedule(*guard, fields);
    }

    Result<void> set_enabled(int64_t id, bool enabled) {
        auto guard = db_->lock();
        return update_schedule_enabled(*guard, id, enabled);
    }
};

TEST_F(SchedulesTest, InsertAnswersTheStoredRowAndListsInIdOrder) {
    auto empty = list();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // Nothing is validated: a mask past 127 and a start after the end are kept as given.
    auto first = create({.name = "Night",
                         .enabled = false,
                         .days_of_week = 200,
                         .start_minutes = 1320,
                         .end_minutes = 420,
                         .start_date = "2024-05-01",
                         .end_date = "not a date"});
    ASSERT_TRUE(first.has_value()) << first.error().display();
    // Both dates come back exactly as given, even one that is not a date.
    EXPECT_EQ(dump_json(to_json(*first)),
              R"({"id":1,"name":"Night","enabled":false,"days_of_week":200,"start_minutes":1320,)"
              R"("end_minutes":420,"app_ids_json":"[]","start_date":"2024-05-01",)"
              R"("end_date":"not a date"})");

    Schedule second = insert("Work", "[3,4]");
    // An empty name and an empty app list text are accepted.
    Schedule third = insert("", "");  // an empty app list text is not replaced by "[]"
    EXPECT_EQ(second.app_ids_json, "[3,4]");
    EXPECT_EQ(third.app_ids_json, "");
    EXPECT_EQ(third.start_date, std::nullopt);
    // A schedule with no end date writes JSON null for it.
    EXPECT_EQ(to_json(third)["end_date"], nullptr);

    auto all = list();
    ASSERT_TRUE(all.has_value()) << all.error().display();
    // The list gives all three rows in creation order, each equal to what its create answered.
    EXPECT_EQ(*all, (std::vector<Schedule>{*first, second, third}));
}

TEST_F(SchedulesTest, AnyNonZeroEnabledReadsAsTrue) {
    exec(
        "INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes) "
        "VALUES ('x', 2, 1, 0, 60)");
    auto all = list();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
    EXPECT_TRUE(all->front().enabled);
}

TEST_F(SchedulesTest, OneUnreadableRowFailsTheWholeList) {
    insert("fine");
    // The column's integer affinity keeps a text that does not look like a number as text.
    exec(
        "INSERT INTO schedules (name, enabled, days_of_week, start_minutes, end_minutes) "
        "VALUES ('bad', 1, 'weekdays', 0, 60)");
    // The list does not skip the bad row; it fails with the index and name of the column that
    // could not be read.
    auto all = list();
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().display(),
              "database error: Invalid column type Text at index: 3, name: days_of_week");
}

TEST_F(SchedulesTest, SwitchingEnabled) {
    Schedule s = insert("Work");
    // The first switch turns the schedule off.
    ASSERT_TRUE(set_enabled(s.id, false));
    // Writing the value the row already holds still counts as a change.
    ASSERT_TRUE(set_enabled(s.id, false));
    auto all = list();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
    EXPECT_FALSE(all->front().enabled);

    // A missing id answers a not-found error naming the schedule.
    auto missing = set_enabled(42, true);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: schedule 42");
    // The one existing row keeps enabled = 0, so the failed call touched nothing.
    EXPECT_EQ(scalar("SELECT enabled FROM schedules"), 0);
}

}  // namespace
}  // namespace quorvel::db
