// Instants that an offset or a leap second carries outside the years 0000..9999
// cannot be written back in four-digit form: they are refused as read.
#include <gtest/gtest.h>

#include "app/focus_sessions.h"
#include "db/repo/focus_sessions.h"
#include "db/repo/settings.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

class FocusSessionRangeTest : public test::DbTest {
  protected:
    // Reads the focus-active setting under the connection lock. It gives nullopt both when the
    // setting was never written and when the read fails; a failed read is also reported by the
    // EXPECT_TRUE.
    std::optional<std::string> flag() {
        auto guard = db_->lock();
        auto r = db::read_setting(*guard, db::kSettingFocusActive);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(std::nullopt);
    }
};

// Each case falls outside 0000..9999 once moved to UTC. 00:00 at +00:01 is one minute before year
// 0000. The leap second 23:59:60Z is the first instant of year 10000. 23:59 at -00:01 is 00:00 on
// 10000-01-01 in UTC.
TEST_F(FocusSessionRangeTest, InstantsPastEitherEndAreRefusedBeforeAnyWrite) {
    struct Case {
        const char* started_at;
        std::optional<std::string> ended_at;
        const char* error;
    };
    const Case cases[] = {
        {"0000-01-01T00:00:00+00:01", std::nullopt,
         "invalid input: started_at: input is out of range"},
        {"9999-12-31T23:59:60Z", std::nullopt, "invalid input: started_at: input is out of range"},
        {"9999-12-31T23:00:00Z", "9999-12-31T23:59:00-00:01",
         "invalid input: ended_at: input is out of range"},
    };
    for (const auto& c : cases) {
        auto r = insert_focus_session(db_, c.started_at, c.ended_at, 60, "Pomodoro", true,
                                      std::nullopt, std::nullopt);
        ASSERT_FALSE(r.has_value()) << c.started_at;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid) << c.started_at;
        EXPECT_EQ(r.error().display(), c.error) << c.started_at;
    }
    // Refused cases store no row and never write the flag, so the setting is still unset rather
    // than "false".
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_sessions"), 0);
    EXPECT_EQ(flag(), std::nullopt);

    // The last writable instants are stored and read back.
    auto running = insert_focus_session(db_, "9999-12-31T23:59:60+00:01", std::nullopt, 0,
                                        "Pomodoro", false, std::nullopt, std::nullopt);
    // The leap second is read as second 00 of the next minute, and the +00:01 offset takes that
    // minute back, so 23:59:60+00:01 becomes 23:59:00Z.
    ASSERT_TRUE(running.has_value()) << running.error().display();
    EXPECT_EQ(to_json(*running)["started_at"], "9999-12-31T23:59:00Z");
    EXPECT_EQ(flag(), "true");

    // Ending at the leap second of the last minute of 9999 would fall in 10000, so the row stays
    // running and the flag stays on.
    auto late = complete_focus_session(db_, running->id, "9999-12-31T23:59:60Z", 60, true);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().display(), "invalid input: ended_at: input is out of range");
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM focus_sessions WHERE ended_at IS NULL AND completed = 0"), 1);
    EXPECT_EQ(flag(), "true");

    auto done =
        complete_focus_session(db_, running->id, "9999-12-31T23:59:59.999999999Z", 59, true);
    // The last nanosecond of 9999 is accepted with all nine fraction digits kept, and completing
    // the session turns the flag off.
    ASSERT_TRUE(done.has_value()) << done.error().display();
    EXPECT_EQ(to_json(*done)["ended_at"], "9999-12-31T23:59:59.999999999Z");
    EXPECT_EQ(flag(), "false");

    auto first = insert_focus_session(db_, "0000-01-01T00:00:00-00:01", "0000-01-01T00:01:00Z", 0,
                                      "Pomodoro", true, std::nullopt, std::nullopt);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    // 00:00 at -00:01 is 00:01 UTC, the earliest side this test accepts. It equals the given end,
    // so the session has zero length.
    EXPECT_EQ(to_json(*first)["started_at"], "0000-01-01T00:01:00Z");
    auto all = db::list_focus_sessions(*db_->lock());
    ASSERT_TRUE(all.has_value()) << all.error().display();
    // Both edge rows are listed back, so the forms stored for these extremes can be parsed again.
    EXPECT_EQ(all->size(), 2u);
}

}  // namespace
}  // namespace quorvel::app
