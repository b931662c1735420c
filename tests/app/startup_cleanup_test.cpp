/*
 * Tests for the start-up cleanup passes. The site pass prunes old, barely used sites. The app pass
 * prunes apps whose program file is gone, and a heal step moves a tracked app to a renamed program
 * under the same desktop entry. startup_cleanup_thread runs the passes one after another, and a
 * failed pass is logged without stopping the next. Each test sets the fake clock, fills tables
 * with SQL and checks row counts and captured log lines.
 */
#include "app/startup_cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "platform/file_probe.h"
#include "platform/linux/program_entries.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/fake_file_probe.h"
#include "support/log_capture.h"

namespace quorvel::app {
namespace {

// A fixed UTC zone and a fake clock make the seven-day cutoff exact. probe_ is the platform's real
// file probe, so files the test creates count as installed.
class StartupCleanupTest : public test::DbTest {
  protected:
    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_;
    test::LogCapture log_;
    std::unique_ptr<platform::FileProbe> probe_ = platform::make_file_probe();
};

// The clock at 2024-05-20 puts the cutoff at 2024-05-13. short-old.com's rows of 30 and 29 both
// predate it and are removed, which is where the logged 2 comes from. A row of 60, a row on the
// cutoff day and a blocked domain are kept.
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

// present.exe exists and gone/app.exe does not, so only Gone is pruned, together with its
// usage_records row (id 2, by insertion order). slack.exe, a bare name, is kept.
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
    // A second pass prunes nothing and logs nothing.
    auto_clean_apps(db_, *probe_);
    EXPECT_FALSE(again.contains("[auto-clean]"));
}

// A limit on a program unused for a month stays where the user set it, beside
// strangers in /usr/bin used every day, start after start; one whose program
// was replaced under its desktop entry follows it. This system's desktop
// entries are files of the test's own.
TEST_F(StartupCleanupTest, HealMovesALimitOnlyToTheSameProgram) {
    namespace fs = std::filesystem;
    clock_.set("2024-05-20T12:00:00Z");
    // The canonical root makes the paths written into the entries match the stored bundle ids.
    const fs::path root = fs::canonical(dir_.path());
    // Writes foo.desktop under root/<apps> with the given Exec line.
    auto entry = [&](const std::string& apps, const std::string& exec) {
        fs::create_directories(root / apps);
        std::ofstream(root / apps / "foo.desktop")
            << "[Desktop Entry]\nType=Application\nName=Foo\nExec=" << exec << "\n";
    };
    // Foo 1.3 replaced Foo 1.2 (and its file name); the user's own entry still
    // names the old one.
    const std::string old_foo = (root / "apps/foo-1.2/foo").string();
    const fs::path new_foo = root / "apps/foo-1.3/foo-bin";
    fs::create_directories(new_foo.parent_path());
    std::ofstream(new_foo) << "#!/bin/sh\n";
    // owner_all makes the new program executable.
    fs::permissions(new_foo, fs::perms::owner_all);
    entry("user", old_foo + " %U");
    entry("system", new_foo.string());
    // Stored bundle ids are the lowercased paths, so the keys are built the same way.
    const std::string new_key = to_lower_unicode(new_foo.string());
    const std::string old_key = to_lower_unicode(old_foo);

    // id 1 (gtk3-demo) has a limit while three other /usr/bin programs were used today. id 2 holds
    // the old foo path, and only the new foo-bin has usage, from yesterday.
    exec(
        "INSERT INTO apps (bundle_id, display_name, daily_limit_minutes) VALUES "
        "('/usr/bin/gtk3-demo', 'GTK+ Demo', 1), ('" +
        old_key +
        "', 'Foo', 30);"
        "INSERT INTO foreground_usage VALUES "
        "('/usr/bin/foot', 'foot', '2024-05-20', 600), "
        "('/usr/bin/xterm', 'xterm', '2024-05-20', 60), "
        "('/usr/bin/gtk3-widget-factory', 'gtk3-widget-factory', '2024-05-20', 30), "
        "('" +
        new_key + "', 'foo-bin', '2024-05-19', 900);");
    // Every program is still installed: only the heal is at work.
    test::FakeFileProbe probe(platform::PathState::Exists);
    // Two starts check that id 2 is healed once and stays healed, and that id 1 is passed over
    // both times.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "next start");
        test::LogCapture log;
        // The desktop entries come from the test's user and system folders, with /usr/bin as the
        // shared folder.
        auto kinship = program_kinship(platform::make_program_entries(
            {(root / "user").string(), (root / "system").string()}, "/usr/bin", "/home/u"));
        auto_clean_apps(db_, probe, *kinship);
        EXPECT_EQ(
            scalar("SELECT COUNT(*) FROM apps WHERE id = 1 AND bundle_id = '/usr/bin/gtk3-demo'"),
            1);
        EXPECT_EQ(
            scalar("SELECT COUNT(*) FROM apps WHERE id = 2 AND bundle_id = '" + new_key + "'"), 1);
        // id 1 is never moved to a stranger in /usr/bin: three programs are passed over, and foot
        // is named as the latest.
        EXPECT_TRUE(log.contains(
            "info [heal] tracked app id=1 (GTK+ Demo): passed over 3 program(s) beside it in the "
            "shared folder /usr/bin, the latest '/usr/bin/foot'"));
        if (start == 0) {
            EXPECT_TRUE(log.contains("info healed tracked app id=2 (Foo): bundle_id '" + old_key +
                                     "' → '" + new_key + "'"));
            EXPECT_TRUE(log.contains("info [heal] id=2: same desktop entry foo.desktop"));
            EXPECT_TRUE(log.contains("info [auto-clean] healed 1 tracked app, 0 duplicates"));
        }
        EXPECT_FALSE(log.contains("healed tracked app id=1"));
    }
}

// Dropping usage_records makes the heal pass fail. The warning is logged, and the site pass still
// removes the old row.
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
