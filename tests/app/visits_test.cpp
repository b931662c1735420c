/*
 * Tests record_today_visit: one app_visits row per local date, which keeps the first visit's time,
 * and failures that are only logged. The fake clock starts at a fixed instant and the zone is set
 * to UTC, so the date is 2024-06-15.
 */
#include "app/visits.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "db/repo/usage.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"

namespace quorvel::app {
namespace {

class VisitsTest : public test::DbTest {
  protected:
    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_{*parse_rfc3339("2024-06-15T08:30:00Z")};
};

TEST_F(VisitsTest, VisitKeepsTheFirstInstantOfTheDay) {
    record_today_visit(db_);
    // An hour later, a second record and a direct insert for the same date both leave the first
    // row and its time, now minus 3600.
    clock_.advance_seconds(3600);
    record_today_visit(db_);
    {
        auto guard = db_->lock();
        ASSERT_TRUE(db::insert_visit(*guard, "2024-06-15"));
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_visits"), 1);
    EXPECT_EQ(scalar("SELECT first_visit_at FROM app_visits WHERE date = '2024-06-15'"),
              unix_now() - 3600);

    // A failure is only logged.
    exec("DROP TABLE app_visits");
    test::LogCapture logs;
    record_today_visit(db_);
    EXPECT_TRUE(logs.contains("warning [visit] could not record today's visit: "));
}

}  // namespace
}  // namespace quorvel::app
