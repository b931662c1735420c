// The report bodies that work out their own days: today, the last n days, or
// two dates checked before use.
#include "app/reports.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "common/time.h"
#include "support/usage_rows.h"

namespace quorvel::app {
namespace {

using db::DailySeconds;

constexpr std::string_view kToday = "2024-06-15";

class ReportBodiesTest : public test::UsageRowsTest {};

// Each day back from kToday gets its own amount, so a sum shows exactly which days fell inside the
// window.
TEST_F(ReportBodiesTest, NDaysWindowIsClamped) {
    CivilDate today = *parse_ymd(kToday);
    for (int back : {0, 1, 364, 365}) {
        // `%` binds tighter than `<<`, so the amounts are 1 << (back % 40): 1, 2, 16 and 32 for 0,
        // 1, 364 and 365 days back.
        fg("c:/a.exe", "a", format_ymd(add_days(today, -back)), int64_t{1} << back % 40);
    }
    fg("c:/a.exe", "a", "2024-06-16", 1000000);  // tomorrow never counts
    flush();
    auto seconds = [&](int64_t n) {
        auto r = read_apps_by_time_last_n_days(db_, n);
        EXPECT_TRUE(r.has_value());
        return r && !r->empty() ? r->front().seconds : -1;
    };
    // Zero, negative and one all count today alone: 1 second.
    for (int64_t n : {-5, 0, 1}) EXPECT_EQ(seconds(n), 1) << n;
    // Two days are today plus yesterday: 1 + 2 = 3.
    EXPECT_EQ(seconds(2), 3);
    // 365 days reach back 364 days, so 16 is added and the 32 seconds from 365 days back are left
    // out.
    EXPECT_EQ(seconds(365), 3 + (int64_t{1} << (364 % 40)));
    EXPECT_EQ(seconds(400), seconds(365));
    // The breakdown has one row per day with time: today alone for n = 0, and the days 0, 1 and
    // 364 back once n is clamped to 365.
    EXPECT_EQ(read_daily_time_breakdown_last_n_days(db_, 0)->size(), 1u);
    EXPECT_EQ(read_daily_time_breakdown_last_n_days(db_, 400)->size(), 3u);
}

TEST_F(ReportBodiesTest, DailyForegroundSecondsValidatesBothDatesFirst) {
    fg("c:/a.exe", "a", "2024-06-10", 5);
    fg("c:/b.exe", "b", "2024-06-10", 7);
    fg("c:/a.exe", "a", "2024-06-12", 1);
    flush();
    // The start date is checked and reported first, so the bad end date never shows in the error.
    auto bad_start = get_daily_foreground_seconds(db_, "2024-13-01", "nonsense");
    ASSERT_FALSE(bad_start.has_value());
    EXPECT_EQ(bad_start.error().display(), "invalid input: start_date: 2024-13-01");
    // A month without its leading zero is rejected: only zero-padded year-month-day dates pass.
    auto bad_end = get_daily_foreground_seconds(db_, "2024-06-01", "2024-6-30");
    ASSERT_FALSE(bad_end.has_value());
    EXPECT_EQ(bad_end.error().display(), "invalid input: end_date: 2024-6-30");

    auto days = get_daily_foreground_seconds(db_, "2024-06-10", "2024-06-15");
    ASSERT_TRUE(days.has_value());
    // The two apps' rows on June 10 add up to 5 + 7 = 12, and a day with no rows is left out
    // instead of given zero.
    EXPECT_EQ(*days, (std::vector<DailySeconds>{{"2024-06-10", 12}, {"2024-06-12", 1}}));
    EXPECT_EQ(dump_json(to_json(days->front())), R"({"date":"2024-06-10","seconds":12})");
    // A start after the end gives an empty list, not an error.
    EXPECT_TRUE(get_daily_foreground_seconds(db_, "2024-06-15", "2024-06-10")->empty());
}

// "Today" is the local day, which here is a day ahead of UTC's.
TEST_F(ReportBodiesTest, TodayIsTheLocalDay) {
    // This POSIX zone is UTC+2, so 23:30 UTC is 01:30 on June 16 locally, and only the June 16
    // rows are today's.
    test::ScopedTz ahead{"<+02>-2"};
    clock_.set("2024-06-15T23:30:00Z");
    fg("c:/a.exe", "a", "2024-06-15", 600);
    fg("c:/b.exe", "b", "2024-06-16", 300);
    site("2024-06-15", "old.com", 600);
    site("2024-06-16", "new.com", 300);
    flush();

    auto apps = get_top_apps_today(db_, 10);
    ASSERT_TRUE(apps.has_value()) << apps.error().display();
    ASSERT_EQ(apps->size(), 1u);
    EXPECT_EQ(apps->front().bundle_id, "c:/b.exe");
    auto sites = get_today_sites_by_time(db_, 10);
    ASSERT_TRUE(sites.has_value()) << sites.error().display();
    ASSERT_EQ(sites->size(), 1u);
    EXPECT_EQ(sites->front().domain, "new.com");
    EXPECT_EQ(total_site_seconds_today(db_).value_or(-1), 300);
}

TEST_F(ReportBodiesTest, SitesNDaysWindowIsClampedAndEveryRowCarriesToday) {
    // Noon UTC on May 10 is the day every row is counted back from.
    clock_.set("2024-05-10T12:00:00Z");
    // One domain per day back to 400 days ago, each day's row at least 60 s.
    std::string sql = "INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES ";
    CivilDate today{2024, 5, 10};
    for (int back = 0; back <= 400; ++back) {
        std::string date = format_ymd(add_days(today, -back));
        // A day's row holds 1000 + back seconds, so older days hold more and come first when
        // sorted by time.
        sql += (back ? ", " : "") + std::string("('") + date + "', 'd" + std::to_string(back) +
               ".com', " + std::to_string(1000 + back) + ", '2024-05-01T10:00:00+00:00')";
    }
    exec(sql);

    // Zero, one and negative counts all shrink to today, whose only domain is d0.com.
    for (int64_t n : {0, 1, -5}) {
        auto rows = read_sites_by_time_last_n_days(db_, n).value();
        ASSERT_EQ(rows.size(), 1u) << n;
        EXPECT_EQ(rows[0].domain, "d0.com") << n;
    }
    auto week = read_sites_by_time_last_n_days(db_, 7).value();
    ASSERT_EQ(week.size(), 7u);
    // Among the last seven days, d6.com has the most: 1006 seconds.
    EXPECT_EQ(week.front().domain, "d6.com");  // most seconds first

    // 1000 days clamp to 365: d364 is the oldest day in, d365 is out.
    auto year = read_sites_by_time_last_n_days(db_, 1000).value();
    // 365 days are in, yet only 50 rows come back, the oldest days first since they hold the most
    // seconds.
    ASSERT_EQ(year.size(), 50u);
    EXPECT_EQ(year.front().domain, "d364.com");
    // Every row carries today's date rather than the day its time was spent.
    for (const auto& row : year) EXPECT_EQ(row.date, "2024-05-10");
}

}  // namespace
}  // namespace quorvel::app
