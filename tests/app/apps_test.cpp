// The add_manual_app command's body: the path it stores and the name it gives;
// and one program with two launchers, as the page's calls see it.
#include "app/apps.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "db/repo/apps.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/dispatch.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

using db::App;

// Test fixture for the add_manual_app command. get reads a row back by id; if the read fails or
// the row is missing, the expectation fails and a default App is returned.
class AddManualAppTest : public test::DbTest {
  protected:
    App get(int64_t id) {
        auto guard = db_->lock();
        auto app = db::get_app_by_id(*guard, id);
        EXPECT_TRUE(app.has_value() && app->has_value());
        return app && *app ? **app : App{};
    }
};

TEST_F(AddManualAppTest, NewRowTakesDefaultsAndItsJsonHasTenKeysInOrder) {
    // The path is trimmed and lower-cased before it is stored. The name is empty, so the stored
    // name comes from the file's stem: c:\apps\foo.exe gives foo.
    auto app = add_manual_app(db_, "  C:\\Apps\\Foo.EXE ", "");
    ASSERT_TRUE(app.has_value()) << app.error().display();
    EXPECT_EQ(app->bundle_id, "c:\\apps\\foo.exe");
    EXPECT_EQ(app->display_name, "foo");
    // The new row serializes to exactly ten keys in this order. It holds the defaults: category
    // other, no daily limit, block mode none, no extra minutes, days mask 127 and a 5-minute
    // warning.
    EXPECT_EQ(dump_json(to_json(*app)),
              fmt::format("{{\"id\":{},\"bundle_id\":\"c:\\\\apps\\\\foo.exe\",\"display_name\":"
                          "\"foo\",\"category\":\"other\",\"daily_limit_minutes\":null,"
                          "\"block_mode\":\"none\",\"daily_limit_extra_minutes\":0,"
                          "\"daily_limit_extra_date\":null,\"block_days_of_week\":127,"
                          "\"block_warning_minutes\":5}}",
                          app->id));
    // The command returns the same App that reading the row back gives.
    EXPECT_EQ(*app, get(app->id));

    // The values are written straight into the table. This checks that a set limit serializes as a
    // number and a set extra date as a string, not as null.
    exec(
        "UPDATE apps SET daily_limit_minutes = 45, daily_limit_extra_minutes = 10, "
        "daily_limit_extra_date = '2024-06-01'");
    Json json = to_json(get(app->id));
    EXPECT_EQ(json["daily_limit_minutes"], 45);
    EXPECT_EQ(json["daily_limit_extra_date"], "2024-06-01");
}

TEST_F(AddManualAppTest, AddManualAppRejectsBlankPathsAndDuplicates) {
    // A path of only whitespace is refused before anything is written.
    auto blank = add_manual_app(db_, " \t ", "Name");
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().display(), "invalid input: path is empty");

    ASSERT_TRUE(add_manual_app(db_, "/Apps/Foo.EXE", "First"));
    // This path differs from the first only in case. After lower-casing it equals the stored
    // bundle_id, so the unique constraint refuses it and the error kind is Db.
    auto again = add_manual_app(db_, "/apps/foo.exe", "Second");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), AppError::Kind::Db);
    EXPECT_NE(again.error().message().find("UNIQUE constraint failed: apps.bundle_id"),
              std::string::npos)
        << again.error().message();
    // The refused add neither renamed the first row nor added a second one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps WHERE display_name = 'First'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 1);
}

// A session whose applications folder has two entries of one program (the
// terminal and its server mode), and a database with that program's two
// minutes today and, as an older version could leave it, two tracked apps of it.
class TwoLaunchersTest : public test::DispatchTest {
  protected:
    // Builds a fake session. It has an executable script named foot and two desktop entries whose
    // Exec lines both start foot. HOME, the XDG directories and PATH all point into the temp tree,
    // so the scan sees only these entries.
    void SetUp() override {
        test::DispatchTest::SetUp();
        namespace fs = std::filesystem;
        // The canonical form is used so that foot_ can be compared directly with the paths the
        // scan resolves.
        fs::path root = fs::canonical(session_dir_.path());
        fs::create_directories(root / "bin");
        foot_ = (root / "bin" / "foot").string();
        // The script must be executable for a PATH lookup to find it.
        std::ofstream(foot_) << "#!/bin/sh\n";
        ::chmod(foot_.c_str(), 0755);
        fs::path apps = root / "share" / "applications";
        fs::create_directories(apps);
        std::ofstream(apps / "foot.desktop")
            << "[Desktop Entry]\nType=Application\nName=Foot\nExec=foot\n";
        std::ofstream(apps / "footserver.desktop")
            << "[Desktop Entry]\nType=Application\nName=Foot Server\nExec=foot --server\n";
        env_.emplace_back("HOME", (root / "home").c_str());
        env_.emplace_back("XDG_DATA_HOME", (root / "home" / "data").c_str());
        env_.emplace_back("XDG_DATA_DIRS", (root / "share").c_str());
        env_.emplace_back("PATH", (root / "bin").c_str());

        clock_.set("2024-06-15T12:00:00Z");
        // Inserts one usage row of 120 seconds for 2024-06-15 that names both the full path and
        // foot. It also inserts two tracked rows for the same program: one keyed foot with a
        // 30-minute limit, and one keyed by the full path with a 45-minute limit.
        exec(
            fmt::format("INSERT INTO foreground_usage VALUES ('{0}', 'foot', '2024-06-15', 120);"
                        "INSERT INTO apps (bundle_id, display_name, daily_limit_minutes) VALUES "
                        "('foot', 'Foot', 30), ('{0}', 'Foot', 45);",
                        foot_));
    }

    test::TempDir session_dir_;
    std::string foot_;
    // std::list never moves existing elements when new ones are appended, so each ScopedEnv stays
    // where it was built.
    std::list<test::ScopedEnv> env_;
    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_;
};

TEST_F(TwoLaunchersTest, OneProgramIsOneEntryAndCountsOnce) {
    // The two launchers collapse into one scanned entry. It takes the plain entry's name, and its
    // icon field is the resolved executable path.
    Json scanned = ok("scan_installed_apps").value;
    ASSERT_TRUE(scanned.is_array()) << dump_json(scanned);
    ASSERT_EQ(scanned.size(), 1u) << dump_json(scanned);
    EXPECT_EQ(scanned[0]["display_name"], "Foot");
    EXPECT_EQ(scanned[0]["display_icon"], foot_);

    // Its time: one row in the day's list, once in the day's total and the days'.
    EXPECT_EQ(ok("get_top_apps_today", R"({"limit": 10})").value,
              Json::parse(fmt::format(
                  R"([{{"bundle_id":"{}","display_name":"Foot","seconds":120,"is_tracked":true}}])",
                  foot_)));
    // The 120 seconds are counted once, even though two tracked rows name the program.
    EXPECT_EQ(ok("total_foreground_seconds_for_date", R"({"date": "2024-06-15"})").value, 120);
    EXPECT_EQ(ok("get_daily_foreground_seconds",
                 R"({"startDate": "2024-06-09", "endDate": "2024-06-15"})")
                  .value,
              Json::parse(R"([{"date":"2024-06-15","seconds":120}])"));

    // Both tracked apps and their limits are still there.
    Json apps = ok("list_apps").value;
    ASSERT_TRUE(apps.is_array());
    std::vector<std::pair<std::string, int64_t>> limits;
    for (const Json& a : apps) limits.emplace_back(a["bundle_id"], a["daily_limit_minutes"]);
    std::sort(limits.begin(), limits.end());
    // foot_ is an absolute path, and '/' sorts before 'f', so it comes first after sorting.
    EXPECT_EQ(limits, (std::vector<std::pair<std::string, int64_t>>{{foot_, 45}, {"foot", 30}}));
}

}  // namespace
}  // namespace quorvel::app
