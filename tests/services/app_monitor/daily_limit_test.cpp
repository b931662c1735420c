/*
 * Runs evaluate_daily_limit against a real database that the MonitorTest fixture fills through its
 * app, set_used, set_extra and exec helpers. The tests pin down when a hit occurs: usage strictly
 * over the limit, a weekday in the app's day mask, a matching block mode, today's extension, and
 * lookup by path or file name. Cases that share one test start by clearing usage_records and apps,
 * so each one reads only its own rows. The last test pins the JSON key order of a hit's payload.
 */
#include "services/app_monitor/daily_limit.h"

#include <gtest/gtest.h>

#include "services/app_monitor/monitor_fixture.h"

namespace quorvel::services {
namespace {

using test::kGame;

class DailyLimitTest : public test::MonitorTest {
  protected:
    // An evaluation error is recorded as a test failure and then read as no hit. A false result
    // here therefore means "no hit" only when the test shows no error alongside it.
    std::optional<LimitHit> check(std::string_view mode, const std::string& date) {
        auto r = evaluate_daily_limit(db_, kGame, mode, date);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(std::nullopt);
    }
};

// A 30-minute limit is 1800 seconds: 1800 used is still within it, and 1801 is the first second
// over.
TEST_F(DailyLimitTest, OverMeansMoreThanTheLimitNotEqual) {
    int64_t id = app(kGame, "Game", 30, "hard");
    struct Case {
        int64_t used;
        bool hit;
    };
    for (auto c : {Case{1799, false}, Case{1800, false}, Case{1801, true}}) {
        set_used(id, "2025-03-10", c.used);
        auto hit = check("hard", "2025-03-10");
        EXPECT_EQ(hit.has_value(), c.hit) << c.used;
        if (hit) {
            // Only the 1801 case gets here, so the expected seconds_used is fixed at 1801.
            EXPECT_EQ(
                *hit,
                (LimitHit{BlockKind::DailyLimit, id, kGame, 1801, 30, "Game", {}, {}, {}, {}}));
        }
    }
}

TEST_F(DailyLimitTest, DayMaskPicksTheWeekdaysOfTheDatePassedIn) {
    // 2025-03-10 is a Monday; the week runs to Sunday the 16th.
    struct Case {
        int64_t mask;
        std::vector<bool> monday_to_sunday;
    };
    // As the cases read the mask, bit 0 is Monday and bit 6 is Sunday: 31 (bits 0–4) is Monday to
    // Friday, and 64 is Sunday alone. A mask of 0 acts like 127, meaning every day.
    const Case cases[] = {
        {0, {true, true, true, true, true, true, true}},
        {127, {true, true, true, true, true, true, true}},
        {31, {true, true, true, true, true, false, false}},
        {64, {false, false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM usage_records; DELETE FROM apps");
        int64_t id = app(kGame, "Game", 1, "soft", c.mask);
        for (int d = 0; d < 7; ++d) {
            // For d from 0 to 6 this builds 2025-03-10 to 2025-03-16, so index d of
            // monday_to_sunday lines up with the date's weekday.
            std::string date = "2025-03-1" + std::to_string(d);
            // Using 61 seconds against a 1-minute limit is always over, so only the mask decides
            // whether there is a hit.
            set_used(id, date, 61);
            EXPECT_EQ(check("soft", date).has_value(), c.monday_to_sunday[d])
                << "mask " << c.mask << " on " << date;
        }
    }
}

TEST_F(DailyLimitTest, OnlyTodaysNonNegativeExtensionCounts) {
    struct Case {
        const char* what;
        int64_t extra;
        std::string extra_date;
        int64_t used;
        std::optional<int64_t> effective;  // none: no hit
    };
    // The effective limit is 30 plus today's extra minutes: 30 + 10 = 40 minutes, which is 2400
    // seconds. So 1801 seconds is no hit and 2401 seconds reports 40. A negative extra is clamped
    // to 0, leaving the limit at 30.
    const Case cases[] = {
        {"today's extension lifts the limit", 10, "2025-03-10", 1801, std::nullopt},
        {"today's extension is added", 10, "2025-03-10", 2401, 40},
        {"yesterday's does not count", 10, "2025-03-09", 1801, 30},
        {"a negative one counts as 0", -10, "2025-03-10", 1801, 30},
        {"a negative one below the limit", -40, "2025-03-10", 1801, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM usage_records; DELETE FROM apps");
        int64_t id = app(kGame, "Game", 30, "hard");
        set_extra(id, c.extra, c.extra_date);
        set_used(id, "2025-03-10", c.used);
        auto hit = check("hard", "2025-03-10");
        ASSERT_EQ(hit.has_value(), c.effective.has_value());
        if (hit) {
            EXPECT_EQ(hit->limit_minutes, *c.effective);
        }
    }
}

// Stored and requested modes must match exactly, case included, so "HARD" matches neither mode. At
// 5000 seconds the app is far past its 1-minute limit, so the mode alone decides.
TEST_F(DailyLimitTest, ModeMustMatchAndNoneNeverHits) {
    struct Case {
        std::string stored;
        bool soft;
        bool hard;
    };
    const Case cases[] = {
        {"soft", true, false},
        {"hard", false, true},
        {"none", false, false},
        {"HARD", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        exec("DELETE FROM usage_records; DELETE FROM apps");
        int64_t id = app(kGame, "Game", 1, c.stored);
        set_used(id, "2025-03-10", 5000);
        EXPECT_EQ(check("soft", "2025-03-10").has_value(), c.soft);
        EXPECT_EQ(check("hard", "2025-03-10").has_value(), c.hard);
    }
}

// A missing or zero limit never hits. A date that is not in year-month-day form gives no hit
// rather than an error, since the check helper also expects success.
TEST_F(DailyLimitTest, NoLimitZeroLimitOrAnUnreadableDateIsNoHit) {
    int64_t id = app(kGame, "Game", std::nullopt, "hard");
    set_used(id, "2025-03-10", 99999);
    EXPECT_FALSE(check("hard", "2025-03-10"));
    exec("UPDATE apps SET daily_limit_minutes = 0");
    EXPECT_FALSE(check("hard", "2025-03-10"));
    exec("UPDATE apps SET daily_limit_minutes = 1");
    EXPECT_TRUE(check("hard", "2025-03-10"));
    EXPECT_FALSE(check("hard", "10.03.2025"));
}

// The stored bundle id may be the full path or only the file name of the program in front. A
// different file name is no hit even when the display name matches.
TEST_F(DailyLimitTest, FindsTheAppByPathOrFileNameButNeverByDisplayName) {
    struct Case {
        std::string bundle_id;
        std::string display_name;
        bool hit;
    };
    const Case cases[] = {
        {kGame, "Game", true},
        {"game.exe", "Game", true},
        {"d:\\elsewhere\\game.exe", "Game", true},
        {"d:\\elsewhere\\game.bat", "game", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle_id);
        exec("DELETE FROM usage_records; DELETE FROM apps");
        int64_t id = app(c.bundle_id, c.display_name, 1, "soft");
        set_used(id, "2025-03-10", 61);
        auto hit = check("soft", "2025-03-10");
        ASSERT_EQ(hit.has_value(), c.hit);
        // The hit names the program in front, not the stored bundle id.
        if (hit) {
            EXPECT_EQ(hit->bundle_id, kGame);
        }
    }
}

// The payload is compared as a dumped string, so the order of its keys is part of what is checked.
TEST_F(DailyLimitTest, HitPayloadKeepsItsKeyOrder) {
    LimitHit hit{BlockKind::DailyLimit, 7, kGame, 1801, 30, "Game", {}, {}, {}, {}};
    EXPECT_EQ(to_json(hit).dump(),
              R"({"app_id":7,"bundle_id":"c:\\games\\game.exe","seconds_used":1801,)"
              R"("limit_minutes":30,"display_name":"Game"})");
    // A schedule's hit adds its two keys after the usual five.
    hit.kind = BlockKind::Schedule;
    hit.schedule_id = 3;
    hit.schedule_name = "Deep work";
    EXPECT_EQ(to_json(hit).dump(),
              R"({"app_id":7,"bundle_id":"c:\\games\\game.exe","seconds_used":1801,)"
              R"("limit_minutes":30,"display_name":"Game","schedule_id":3,)"
              R"("schedule_name":"Deep work"})");
}

}  // namespace
}  // namespace quorvel::services
