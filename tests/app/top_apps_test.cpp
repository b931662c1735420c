// The day's top programs: what is left out, under which name, and how many.
#include "app/reports.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "common/json.h"
#include "support/usage_rows.h"

namespace quorvel::app {
namespace {

using db::AppTime;

class TopAppsTest : public test::UsageRowsTest {
  protected:
    Result<std::vector<AppTime>> top_today(int64_t limit) {
        auto guard = db_->lock();
        return top_apps_for_date(*guard, "2024-06-15", limit);
    }
};

TEST_F(TopAppsTest, EmptyDay) {
    EXPECT_TRUE(top_today(10).value_or(std::vector<AppTime>{{}}).empty());
}

TEST_F(TopAppsTest, DropShortAndSystemProgramsAndCutToTheLimit) {
    // 20 qualifying rows, 3 of them system processes, and two below a minute.
    for (int i = 0; i < 17; ++i) {
        fg(fmt::format("c:/apps/p{:02}.exe", i), fmt::format("P{:02}", i), "2024-06-15",
           1000 + (i / 2) * 10);
    }
    fg("c:\\windows\\explorer.exe", "Explorer", "2024-06-15", 9000);
    fg("c:\\windows\\system32\\svchost.exe", "svchost", "2024-06-15", 8000);
    fg("c:/program files/windowsapps/store/app.exe", "Store", "2024-06-15", 7000);
    fg("c:/apps/short.exe", "Short", "2024-06-15", 59);
    fg("c:/apps/minute.exe", "Minute", "2024-06-15", 60);
    fg("c:/apps/yesterday.exe", "Yesterday", "2024-06-14", 99999);
    // Tracked under another folder; explorer stays hidden even when tracked.
    flush();
    exec(
        "INSERT INTO apps (bundle_id, display_name) VALUES ('d:/old/p16.exe,0', 'P16'), "
        "('c:/windows/explorer.exe', 'Explorer')");

    auto top = top_today(5);
    ASSERT_TRUE(top.has_value()) << top.error().display();
    std::vector<std::string> names;
    for (const AppTime& row : *top) names.push_back(row.display_name);
    EXPECT_EQ(names, (std::vector<std::string>{"P16", "P14", "P15", "P12", "P13"}));
    EXPECT_EQ(
        dump_json(to_json(top->front())),
        R"({"bundle_id":"c:/apps/p16.exe","display_name":"P16","seconds":1080,"is_tracked":true})");
    EXPECT_FALSE((*top)[1].is_tracked);

    EXPECT_TRUE(top_today(0)->empty());
    auto all = top_today(-1);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 18u);  // 17 programs and Minute
    EXPECT_EQ(all->back().display_name, "Minute");
    for (int64_t extreme :
         {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
        auto r = top_today(extreme);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(r->size(), 18u);
    }
}

// Usage rows carry the executable's own name; a tracked program shows under the name it
// was tracked with, found by its full path first, else by its file name.
TEST_F(TopAppsTest, ShowTheTrackedName) {
    fg("/usr/bin/focuswriter", "focuswriter", "2024-06-15", 600);
    fg("c:/apps/code.exe", "code", "2024-06-15", 500);
    fg("c:/apps/paint.exe", "paint", "2024-06-15", 400);
    fg("c:/apps/blank.exe", "blank", "2024-06-15", 300);
    flush();
    exec(
        "INSERT INTO apps (bundle_id, display_name) VALUES ('/usr/bin/focuswriter', 'Focus "
        "Writer'), ('d:/old/code.exe', 'Old Code'), ('c:/apps/code.exe', 'VS Code'), "
        "('blank.exe', '  ')");

    auto top = top_today(10);
    ASSERT_TRUE(top.has_value()) << top.error().display();
    std::vector<std::pair<std::string, bool>> shown;
    for (const AppTime& row : *top) shown.emplace_back(row.display_name, row.is_tracked);
    EXPECT_EQ(shown,
              (std::vector<std::pair<std::string, bool>>{
                  {"Focus Writer", true}, {"VS Code", true}, {"paint", false}, {"blank", true}}));
}

// Only limit * 4 + 50 rows are fetched before system processes are dropped.
TEST_F(TopAppsTest, FetchWindowIsLimitTimesFourPlusFifty) {
    for (int i = 0; i < 54; ++i) {
        fg(fmt::format("c:/windows/x{:02}/svchost.exe", i), "svchost", "2024-06-15", 5000 - i);
    }
    fg("c:/apps/late.exe", "Late", "2024-06-15", 100);
    flush();
    EXPECT_TRUE(top_today(1)->empty());
    auto two = top_today(2);
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 1u);
    EXPECT_EQ(two->front().display_name, "Late");
}

}  // namespace
}  // namespace quorvel::app
