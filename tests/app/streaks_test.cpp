#include "app/streaks.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "db/repo/focus_sessions.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

using db::FocusStreak;
using db::VisitStreak;

// Central European time: local midnight is 23:00 UTC in winter.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";

class StreaksTest : public test::DbTest {
  protected:
    void visit(const std::string& day) {
        auto guard = db_->lock();
        auto r =
            guard->execute("INSERT INTO app_visits (date, first_visit_at) VALUES (?1, 0)", day);
        ASSERT_TRUE(r.has_value()) << r.error().display();
    }

    // A visit on today's local date shifted by `offset` days.
    void visit_on(int offset) { visit(format_ymd(add_days(local_now().date, offset))); }

    void session(const std::string& started_at, bool completed) {
        auto start = parse_rfc3339(started_at);
        ASSERT_TRUE(start.has_value()) << started_at;
        auto guard = db_->lock();
        auto r = db::create_focus_session(*guard, {.started_at = *start,
                                                   .duration_seconds = 1500,
                                                   .session_type = "Pomodoro",
                                                   .completed = completed});
        ASSERT_TRUE(r.has_value()) << r.error().display();
    }

    VisitStreak visits() {
        auto guard = db_->lock();
        auto r = get_visit_streak(*guard);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(VisitStreak{-1, -1, std::nullopt});
    }

    FocusStreak focus() {
        auto guard = db_->lock();
        auto r = get_focus_streak(*guard);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(FocusStreak{-1, std::nullopt});
    }

    test::ScopedTz tz_{kCet};
    test::FakeClock clock_{{1714557600, 0}};  // 2024-05-01T10:00:00Z, 12:00 local
};

TEST_F(StreaksTest, VisitRuns) {
    struct Case {
        std::vector<int> offsets;  // days from today
        int64_t days;
        int64_t longest;
        std::optional<int> last;
    };
    const Case cases[] = {
        {{}, 0, 0, std::nullopt},
        {{0, -1, -2}, 3, 3, 0},
        {{-1, -2}, 2, 2, -1},  // today not yet visited: the run ends yesterday
        {{-2}, 0, 1, -2},
        {{0, -10, -11, -12, -13, -14, -15}, 1, 6, 0},
        {{0, -2, -3}, 1, 2, 0},
        // A day after today (the clock was set back) is the last date but not in the run.
        {{3, 0, -1}, 2, 2, 3},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM app_visits");
        for (int offset : c.offsets) visit_on(offset);
        std::optional<std::string> last;
        if (c.last) last = format_ymd(add_days(local_now().date, *c.last));
        EXPECT_EQ(visits(), (VisitStreak{c.days, c.longest, last}))
            << ::testing::PrintToString(c.offsets);
    }
}

TEST_F(StreaksTest, VisitRunsCrossTheNewYearInLocalTime) {
    // 23:30 UTC on New Year's Eve is already the 1st of January here.
    clock_.set("2024-12-31T23:30:00Z");
    ASSERT_EQ(today_ymd(), "2025-01-01");
    for (const char* day : {"2024-12-30", "2024-12-31", "2025-01-01"}) visit(day);
    EXPECT_EQ(visits(), (VisitStreak{3, 3, "2025-01-01"}));

    clock_.set("2025-03-01T12:00:00Z");
    EXPECT_EQ(visits(), (VisitStreak{0, 3, "2025-01-01"}));
}

TEST_F(StreaksTest, DaysThatAreNotDatesOnlyDropOutOfTheLongestRun) {
    visit_on(0);
    visit_on(-1);
    visit("2024-4-30");  // not "%Y-%m-%d"
    visit("someday");    // sorts after every digit, so it is the latest text
    EXPECT_EQ(visits(), (VisitStreak{2, 2, "someday"}));
}

TEST_F(StreaksTest, FocusRunsCountCompletedSessionsByLocalStartDay) {
    EXPECT_EQ(focus(), (FocusStreak{0, std::nullopt}));

    session("2024-04-29T08:00:00Z", true);
    session("2024-04-30T08:00:00Z", true);
    session("2024-04-30T15:00:00Z", true);   // a second one that day counts once
    session("2024-05-01T08:00:00Z", false);  // started, never completed
    EXPECT_EQ(focus(), (FocusStreak{2, "2024-04-30"}));

    // 22:30 UTC on the 30th started after local midnight: it counts for the 1st.
    session("2024-04-30T22:30:00Z", true);
    EXPECT_EQ(focus(), (FocusStreak{3, "2024-05-01"}));

    session("2024-05-04T08:00:00Z", true);  // after today
    EXPECT_EQ(focus(), (FocusStreak{3, "2024-05-04"}));
}

TEST_F(StreaksTest, FocusRunCrossesTheNewYear) {
    clock_.set("2025-01-01T18:00:00Z");
    session("2024-12-30T22:00:00Z", true);  // 23:00 local on the 30th
    session("2024-12-31T09:00:00Z", true);
    session("2024-12-31T23:15:00Z", true);  // 00:15 local on the 1st
    EXPECT_EQ(focus(), (FocusStreak{3, "2025-01-01"}));
}

TEST_F(StreaksTest, ACompletedSessionWithAnUnreadableStartFailsTheFocusStreak) {
    exec(
        "INSERT INTO focus_sessions (started_at, duration_seconds, session_type, completed) "
        "VALUES ('not a time', 0, 'Pomodoro', 1)");
    auto guard = db_->lock();
    auto r = get_focus_streak(*guard);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "database error: Invalid column type Null at index: 0, name: d");
}

TEST_F(StreaksTest, FactoryWipeKeepsVisitsButNotFocus) {
    visit_on(0);
    visit_on(-1);
    session("2024-05-01T08:00:00Z", true);
    ASSERT_TRUE(db::wipe_user_tables(*db_->lock()));
    EXPECT_EQ(visits(), (VisitStreak{2, 2, "2024-05-01"}));
    EXPECT_EQ(focus(), (FocusStreak{0, std::nullopt}));
}

TEST(StreakJsonTest, KeysInOrderWithNullDates) {
    EXPECT_EQ(dump_json(to_json(VisitStreak{2, 5, "2024-05-01"})),
              R"({"days":2,"longest_days":5,"last_visit_date":"2024-05-01"})");
    EXPECT_EQ(dump_json(to_json(FocusStreak{0, std::nullopt})),
              R"({"days":0,"last_session_date":null})");
}

}  // namespace
}  // namespace quorvel::app
