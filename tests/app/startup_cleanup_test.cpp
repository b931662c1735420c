#include "app/startup_cleanup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_probe.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"

namespace quorvel::app {
namespace {

class StartupCleanupTest : public test::DbTest {
  protected:
    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_;
    test::LogCapture log_;
    std::unique_ptr<platform::FileProbe> probe_ = platform::make_file_probe();
};

TEST_F(StartupCleanupTest, SitePassDropsOnlyBarelyVisitedUnblockedSitesOlderThanAWeek) {
    clock_.set("2024-05-20T12:00:00Z");  // cutoff 2024-05-13
    exec(R"sql(
        INSERT INTO site_time VALUES ('2024-05-12', 'short-old.com', 30, 'x'), ('2024-05-10', 'short-old.com', 29, 'x');
        INSERT INTO site_time VALUES ('2024-05-12', 'sixty.com', 60, 'x');
        INSERT INTO site_time VALUES ('2024-05-13', 'at-cutoff.com', 5, 'x');
        INSERT INTO site_time VALUES ('2024-05-01', 'blocked.com', 1, 'x');
        INSERT INTO blocked_websites (domain, added_at) VALUES ('blocked.com', 'x');
    )sql");
    auto_clean_sites(db_);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_time WHERE domain = 'short-old.com'"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_time"), 3);
    EXPECT_TRUE(
        log_.contains("info [auto-clean-sites] pruned 2 low-usage sites not visited in 7+ days"));

    // Nothing left to prune: no line.
    test::LogCapture again;
    auto_clean_sites(db_);
    EXPECT_FALSE(again.contains("[auto-clean-sites]"));
}

TEST_F(StartupCleanupTest, AppPassPrunesAppsWhoseProgramIsGoneWithTheirUsage) {
    clock_.set("2024-05-20T12:00:00Z");
    std::string present = dir_.file("present.exe");
    std::ofstream(present) << "x";
    std::string gone = dir_.file("gone/app.exe");
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('" + present + "', 'Present'), ('" +
         gone +
         "', 'Gone'), ('slack.exe', 'Slack');"
         "INSERT INTO usage_records VALUES (2, '2024-05-19', 600);");
    startup_cleanup_thread(db_, *probe_);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps WHERE display_name = 'Gone'"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage_records"), 0);
    EXPECT_TRUE(log_.contains("info [auto-clean] pruned 1 app not installed on this machine"));
    EXPECT_FALSE(log_.contains("[auto-clean] healed"));

    // Everything in order: no pruning, no lines.
    test::LogCapture again;
    auto_clean_apps(db_, *probe_);
    EXPECT_FALSE(again.contains("[auto-clean]"));
}

TEST_F(StartupCleanupTest, AFailedPassIsLoggedAndTheNextOneStillRuns) {
    clock_.set("2024-05-20T12:00:00Z");
    exec(
        "INSERT INTO site_time VALUES ('2024-05-01', 'old.com', 1, 'x');"
        "INSERT INTO apps (bundle_id, display_name, daily_limit_minutes) VALUES ('x.exe', 'X', 30);"
        "DROP TABLE usage_records;");  // the heal pass reads usage and fails
    startup_cleanup_thread(db_, *probe_);
    EXPECT_TRUE(
        log_.contains("warning [auto-clean] heal pass failed: database error: no such table"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_time"), 0);
}

}  // namespace
}  // namespace quorvel::app
