/*
 * Tests the daily and range report queries over usage rows. The rows come from the UsageRowsTest
 * helpers fg() and site(), and flush() is called before reading. Each helper locks the database
 * for one report call. The tests cover several cases: empty data, day totals, range grouping by
 * bundle id and display name with a cap of 50, a random-data comparison against the grouping SQL,
 * and rows whose stored values are not clean text.
 */
#include "db/repo/reports.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "db/repo/apps.h"
#include "support/usage_rows.h"

namespace quorvel::db {
namespace {

// Fixed "today", used for the day list and as the last date of every range helper.
constexpr std::string_view kToday = "2024-06-15";

class ReportsTest : public test::UsageRowsTest {
  protected:
    // The reports' reads, each under its own hold of the lock.
    Result<int64_t> total(std::string_view date) {
        auto guard = db_->lock();
        return total_foreground_seconds(*guard, date);
    }
    Result<std::vector<UsageRecord>> records(std::string_view date) {
        auto guard = db_->lock();
        return list_usage_records_for_date(*guard, date);
    }
    Result<std::vector<AppTime>> day_programs(int64_t count) {
        auto guard = db_->lock();
        return list_app_times_for_date(*guard, kToday, count);
    }
    // The range reports answer their top 50.
    Result<std::vector<AppTime>> apps_between(std::string_view first) {
        auto guard = db_->lock();
        return sum_app_time_range(*guard, first, kToday, 50);
    }
    Result<std::vector<DailySeconds>> daily(std::string_view first, std::string_view last) {
        auto guard = db_->lock();
        return daily_foreground_seconds(*guard, first, last);
    }
    Result<std::vector<DailyTimeBreakdown>> breakdown_between(std::string_view first) {
        auto guard = db_->lock();
        return daily_time_breakdown(*guard, first, kToday);
    }
};

// value_or with a one-element vector makes an error fail the emptiness check instead of passing as
// empty.
TEST_F(ReportsTest, EmptyDay) {
    EXPECT_EQ(total(kToday).value_or(-1), 0);
    EXPECT_TRUE(records(kToday).value_or(std::vector<UsageRecord>{{}}).empty());
    EXPECT_TRUE(day_programs(10).value_or(std::vector<AppTime>{{}}).empty());
    EXPECT_TRUE(apps_between("2024-06-09").value_or(std::vector<AppTime>{{}}).empty());
    EXPECT_TRUE(
        breakdown_between("2024-06-09").value_or(std::vector<DailyTimeBreakdown>{{}}).empty());
}

TEST_F(ReportsTest, DayTotalsAndUsageRecords) {
    fg("c:/x/a.exe", "a", "2024-06-15", 30);
    fg("c:\\windows\\explorer.exe", "explorer", "2024-06-15", 12);
    fg("c:/x/a.exe", "a", "2024-06-14", 1000);
    flush();
    // Only rows dated 2024-06-15 count: 30 + 12 = 42. The 1000 seconds on the 14th fall outside
    // the day.
    EXPECT_EQ(total("2024-06-15").value_or(-1), 42);

    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('c:/x/a.exe', 'a')");
    exec("INSERT INTO usage_records VALUES (1, '2024-06-15', 30), (1, '2024-06-14', 9)");
    // Of the two records for app 1, only the one dated 2024-06-15 is answered.
    auto day = records("2024-06-15");
    ASSERT_TRUE(day.has_value());
    ASSERT_EQ(day->size(), 1u);
    EXPECT_EQ(dump_json(to_json(day->front())), R"({"app_id":1,"date":"2024-06-15","seconds":30})");
}

// Alpha's two days add up to 40. "Alpha v2" is its own row because the display name differs, and
// the explorer path is not filtered out. With 60 one-second programs there are 63 groups, which
// the limit cuts to 50.
TEST_F(ReportsTest, AppsByTimeGroupsByKeyAndNameWithoutFilters) {
    fg("c:\\windows\\explorer.exe", "explorer", "2024-06-15", 5);
    fg("c:/a.exe", "Alpha", "2024-06-15", 20);
    fg("c:/a.exe", "Alpha", "2024-06-14", 20);
    fg("c:/a.exe", "Alpha v2", "2024-06-13", 30);
    for (int i = 0; i < 60; ++i) fg(fmt::format("c:/many/{}.exe", i), "m", "2024-06-10", 1);
    flush();
    // The apps table row changes neither the names nor the grouping of the rows below.
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('c:/a.exe', 'Alpha')");
    auto rows = apps_between("2024-06-09");
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 50u);
    EXPECT_EQ((*rows)[0], (AppTime{"c:/a.exe", "Alpha", 40, false}));
    EXPECT_EQ((*rows)[1], (AppTime{"c:/a.exe", "Alpha v2", 30, false}));
    EXPECT_EQ((*rows)[2], (AppTime{"c:\\windows\\explorer.exe", "explorer", 5, false}));
}

// The reports group in C++; the grouping SQL they replace must agree on any data.
TEST_F(ReportsTest, RangeReportsMatchTheirSqlForm) {
    // A fixed seed makes the random data the same on every run.
    std::mt19937 rng(7);
    CivilDate today = *parse_ymd(kToday);
    std::string values;
    for (int day = 0; day < 60; ++day) {
        std::string date = format_ymd(add_days(today, -day));
        for (int p = 0; p < 25; ++p) {
            // About one program-day in three is skipped, so programs come and go.
            if (rng() % 3 == 0) continue;
            // A program's name changes now and then; totals often tie.
            fg(fmt::format("c:/p/{}.exe", p), fmt::format("P{}{}", p, rng() % 7 == 0 ? "x" : ""),
               date, static_cast<int64_t>(rng() % 5) * 60);
        }
        // a.com is written on three days out of four and b.com on every fifth day; a.com's seconds
        // may be zero.
        if (day % 4 != 0) site(date, "a.com", static_cast<int64_t>(rng() % 500));
        if (day % 5 == 0) site(date, "b.com", 7);
    }
    flush();
    // A day with website time only.
    exec("DELETE FROM foreground_usage WHERE date = '2024-06-02'");

    auto guard = db_->lock();
    // The ranges are all 60 days, one week, the day that now has website time only, and a reversed
    // range whose first date is after its last.
    for (auto [first, last] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"2024-04-17", "2024-06-15"},
             {"2024-06-01", "2024-06-07"},
             {"2024-06-02", "2024-06-02"},
             {"2024-06-10", "2024-06-01"}}) {
        auto grouped = guard->query_list(
            "SELECT bundle_id, display_name, SUM(seconds) as total_seconds FROM ( SELECT "
            "bundle_id, display_name, seconds FROM foreground_usage WHERE date >= ?1 AND date <= "
            "?2 ) GROUP BY bundle_id, display_name ORDER BY total_seconds DESC",
            [](const Row& row) -> Result<AppTime> {
                AppTime out;
                QV_TRY(out.bundle_id, row.get<std::string>(0));
                QV_TRY(out.display_name, row.get<std::string>(1));
                QV_TRY(out.seconds, row.get<int64_t>(2));
                return out;
            },
            first, last);
        // The limit -1 is passed so that the result can be compared with the SQL grouping in full.
        auto mine = sum_app_time_range(*guard, first, last, -1);
        ASSERT_TRUE(grouped.has_value() && mine.has_value());
        // Equal totals may come back in any order, so both lists are sorted by seconds, then
        // bundle id, then name, before they are compared. The repository's own order is then
        // checked only for non-increasing seconds.
        auto key = [](const AppTime& a) {
            return std::tie(a.seconds, a.bundle_id, a.display_name);
        };
        auto by_key = [&](const AppTime& a, const AppTime& b) { return key(a) > key(b); };
        std::vector<AppTime> sorted_mine = *mine;
        std::sort(grouped->begin(), grouped->end(), by_key);
        std::sort(sorted_mine.begin(), sorted_mine.end(), by_key);
        EXPECT_EQ(sorted_mine, *grouped) << first;
        EXPECT_TRUE(std::is_sorted(mine->begin(), mine->end(), [](const auto& a, const auto& b) {
            return a.seconds > b.seconds;
        }));

        // The reference sums site and app seconds per date over both tables; the breakdown must
        // match it exactly, including its date order.
        auto unioned = guard->query_list(
            "SELECT date, SUM(CASE WHEN source = 'site' THEN seconds ELSE 0 END) AS site_seconds, "
            "SUM(CASE WHEN source = 'app' THEN seconds ELSE 0 END) AS app_seconds FROM ( SELECT "
            "date, seconds, 'site' AS source FROM site_time WHERE date >= ?1 AND date <= ?2 UNION "
            "ALL SELECT date, seconds, 'app' AS source FROM foreground_usage WHERE date >= ?1 AND "
            "date <= ?2 ) GROUP BY date ORDER BY date",
            [](const Row& row) -> Result<DailyTimeBreakdown> {
                DailyTimeBreakdown out;
                QV_TRY(out.date, row.get<std::string>(0));
                QV_TRY(out.site_seconds, row.get<int64_t>(1));
                QV_TRY(out.app_seconds, row.get<int64_t>(2));
                return out;
            },
            first, last);
        auto breakdown = daily_time_breakdown(*guard, first, last);
        ASSERT_TRUE(unioned.has_value() && breakdown.has_value());
        EXPECT_EQ(*breakdown, *unioned) << first;
    }
    // The site-only day still gives one row, with app_seconds 0 and whatever site seconds a.com
    // got.
    auto site_only = daily_time_breakdown(*guard, "2024-06-02", "2024-06-02");
    ASSERT_TRUE(site_only.has_value());
    ASSERT_EQ(site_only->size(), 1u);
    EXPECT_EQ(dump_json(to_json(site_only->front())),
              fmt::format(R"({{"date":"2024-06-02","site_seconds":{},"app_seconds":0}})",
                          site_only->front().site_seconds));
}

TEST_F(ReportsTest, AnUnreadableRowIsLeftOutAndTextThatIsNotUtf8IsRepaired) {
    const std::string key = "/opt/b\xEF\xBF\xBD/app";  // "/opt/b\xff/app" as it is keyed now
    fg("c:/a.exe", "a", "2024-06-15", 100);
    fg(key, "app", "2024-06-15", 60);
    flush();
    // Stored by an older version: the same program's path as bytes; a name that
    // is a blob; seconds that are text.
    exec(
        "INSERT INTO foreground_usage VALUES (CAST(x'2f6f70742f62ff2f617070' AS TEXT), 'app', "
        "'2024-06-14', 120)");
    // The display name is a blob and the seconds are text; these two rows are expected to drop out
    // of every result below.
    exec("INSERT INTO foreground_usage VALUES ('c:/b.exe', x'00ff', '2024-06-15', 100)");
    exec("INSERT INTO foreground_usage VALUES ('c:/c.exe', 'c', '2024-06-15', 'lots')");

    auto apps = apps_between("2024-06-14");
    ASSERT_TRUE(apps.has_value()) << apps.error().display();
    ASSERT_EQ(apps->size(), 2u);
    EXPECT_EQ((*apps)[0].bundle_id, key);  // the old row and the new are one program
    // The old row and the new row sum to 120 + 60 = 180 under the repaired key. Neither unreadable
    // row appears, since only 2 programs are listed.
    EXPECT_EQ((*apps)[0].seconds, 180);
    EXPECT_EQ((*apps)[1].bundle_id, "c:/a.exe");
    EXPECT_EQ((*apps)[1].seconds, 100);

    // This moves the old row onto the 15th. The day list then keeps it apart from the new row with
    // the same repaired key, unlike the range sum above.
    exec("UPDATE foreground_usage SET date = '2024-06-15' WHERE seconds = 120");
    auto top = day_programs(5);
    ASSERT_TRUE(top.has_value()) << top.error().display();
    std::vector<std::pair<std::string, int64_t>> seen;
    for (const auto& app : *top) seen.emplace_back(app.bundle_id, app.seconds);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int64_t>>{
                        {key, 120}, {"c:/a.exe", 100}, {key, 60}}));
    // The daily totals read also succeeds over the same damaged rows.
    EXPECT_TRUE(daily("2024-06-15", "2024-06-15").has_value());
}

}  // namespace
}  // namespace quorvel::db
