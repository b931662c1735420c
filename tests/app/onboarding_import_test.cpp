/*
 * Tests backfill_onboarding_data, which imports history from foreground_usage into apps and
 * usage_records. seen() writes history rows straight into foreground_usage. When the app and date
 * are already there, it adds the seconds to that row. run() and run_ok() call the import under the
 * database lock and return its counts. usage() and app() read back what the import stored. The
 * cases cover idempotent re-runs, taking the larger of counted and recorded seconds, rolling back
 * the whole run on failure, and repairing bytes that are not valid UTF-8.
 */
#include "app/onboarding_import.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "db/repo/apps.h"
#include "db/repo/usage.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

using Usage = std::tuple<std::string, std::string, int64_t>;  // bundle_id, date, seconds

class OnboardingImportTest : public test::DbTest {
  protected:
    void seen(const std::string& bundle_id, const std::string& name, const std::string& date,
              int64_t seconds) {
        // Written directly: the monitor's writer never stores a 0-second row.
        auto guard = db_->lock();
        auto r = guard->execute(
            "INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES (?1, "
            "?2, ?3, ?4) ON CONFLICT (bundle_id, date) DO UPDATE SET seconds = seconds + "
            "excluded.seconds",
            bundle_id, name, date, seconds);
        ASSERT_TRUE(r.has_value()) << r.error().display();
    }

    Result<BackfillResult> run() {
        auto guard = db_->lock();
        return backfill_onboarding_data(*guard);
    }

    BackfillResult run_ok() {
        auto r = run();
        EXPECT_TRUE(r.has_value()) << r.error().display();
        // On failure the counts become -1, so a following comparison shows a mismatch rather than
        // crashing on value().
        return r.value_or(BackfillResult{-1, -1, -1});
    }

    std::vector<Usage> usage() {
        auto guard = db_->lock();
        auto rows = guard->query_list(
            "SELECT a.bundle_id, u.date, u.seconds FROM usage_records u JOIN apps a ON a.id = "
            "u.app_id ORDER BY a.bundle_id, u.date",
            [](const db::Row& row) -> Result<Usage> {
                QV_TRY(std::string bundle, row.get<std::string>(0));
                QV_TRY(std::string date, row.get<std::string>(1));
                QV_TRY(int64_t seconds, row.get<int64_t>(2));
                return Usage{bundle, date, seconds};
            });
        EXPECT_TRUE(rows.has_value());
        return rows.value_or(std::vector<Usage>{});
    }

    std::optional<db::App> app(const std::string& bundle_id) {
        auto guard = db_->lock();
        auto found = db::get_app_by_bundle_id(*guard, bundle_id);
        EXPECT_TRUE(found.has_value());
        // The lookup returns a Result holding an optional; a failed lookup is flattened to "not
        // found" after the expectation has been recorded.
        return found.value_or(std::nullopt);
    }

    static std::string counts(const BackfillResult& r) { return dump_json(to_json(r)); }
};

TEST_F(OnboardingImportTest, EmptyHistoryCountsNothing) {
    EXPECT_EQ(counts(run_ok()), R"({"apps_inserted":0,"usage_rows_upserted":0,"apps_skipped":0})");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 0);
}

TEST_F(OnboardingImportTest, ImportsHistoryOnceHoweverOftenItRuns) {
    // Inserted out of date order: the import reads by date.
    seen("/usr/bin/editor", "Editor Long Name", "2024-01-02", 50);
    seen("/usr/bin/editor", "Ed", "2024-01-01", 100);
    // A 0-second row, which the monitor's own writer never produces, still makes the app and its
    // day be imported.
    seen("/opt/game/game", "Game", "2024-01-02", 0);
    for (std::string day : {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05"}) {
        // The explorer path gives five rows, one per day; all five are skipped and counted in
        // apps_skipped.
        seen("c:\\windows\\explorer.exe", "Windows Explorer", day, 60);
    }
    // Already tracked, with usage the monitor counted while it ran.
    {
        auto guard = db_->lock();
        auto tool = db::upsert_app(*guard, "/opt/tool/tool", "Tool", "productivity", 30);
        ASSERT_TRUE(tool.has_value());
        ASSERT_TRUE(db::add_usage_seconds(*guard, tool->id, "2024-01-01", 30).has_value());
        ASSERT_TRUE(db::add_usage_seconds(*guard, tool->id, "2024-01-03", 10).has_value());
    }
    seen("/opt/tool/tool", "tool", "2024-01-01", 20);  // less than counted: stays 30
    seen("/opt/tool/tool", "tool", "2024-01-03", 40);  // more: raised to 40

    // Editor and game are inserted. Four usage rows are upserted: editor's two days, game's day
    // and tool's raised day. Tool's first day keeps 30 over the recorded 20 and is not counted.
    EXPECT_EQ(counts(run_ok()), R"({"apps_inserted":2,"usage_rows_upserted":4,"apps_skipped":5})");
    const std::vector<Usage> imported = {
        {"/opt/game/game", "2024-01-02", 0},  // a 0-second day still leaves its row
        {"/opt/tool/tool", "2024-01-01", 30},   {"/opt/tool/tool", "2024-01-03", 40},
        {"/usr/bin/editor", "2024-01-01", 100}, {"/usr/bin/editor", "2024-01-02", 50},
    };
    EXPECT_EQ(usage(), imported);

    auto editor = app("/usr/bin/editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->display_name, "Ed");  // the name of its earliest day
    // A newly inserted app gets category "other" and no daily limit.
    EXPECT_EQ(editor->category, "other");
    EXPECT_EQ(editor->daily_limit_minutes, std::nullopt);
    auto tool = app("/opt/tool/tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->display_name, "Tool");  // an existing app is left as it was
    EXPECT_EQ(tool->daily_limit_minutes, 30);
    EXPECT_FALSE(app("c:\\windows\\explorer.exe"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 3);

    // Again: nothing new, and no seconds added a second time.
    EXPECT_EQ(counts(run_ok()), R"({"apps_inserted":0,"usage_rows_upserted":0,"apps_skipped":5})");
    EXPECT_EQ(usage(), imported);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 3);

    // Time recorded since then: the day ends at the recorded total, not at the sum.
    seen("/usr/bin/editor", "Ed", "2024-01-02", 25);
    EXPECT_EQ(counts(run_ok()), R"({"apps_inserted":0,"usage_rows_upserted":1,"apps_skipped":5})");
    auto after = usage();
    ASSERT_EQ(after.size(), imported.size());
    EXPECT_EQ(after.back(), (Usage{"/usr/bin/editor", "2024-01-02", 75}));
}

TEST_F(OnboardingImportTest, AFailureKeepsNothingOfTheRun) {
    seen("/usr/bin/a", "A", "2024-01-01", 10);
    seen("/usr/bin/b", "B", "2024-01-02", 20);
    // The trigger aborts only the second day's insert. The run fails and leaves no apps and no
    // usage, although the first day was inserted earlier in the same run.
    exec(
        "CREATE TRIGGER refuse_day BEFORE INSERT ON usage_records WHEN NEW.date = '2024-01-02' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto r = run();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
    EXPECT_NE(r.error().display().find("database error: "), std::string::npos);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM usage_records"), 0);

    // The connection is usable afterwards, with no transaction left open.
    exec("DROP TRIGGER refuse_day");
    // With the trigger dropped, the same history imports in full, which a transaction left open
    // would have prevented.
    EXPECT_EQ(counts(run_ok()), R"({"apps_inserted":2,"usage_rows_upserted":2,"apps_skipped":0})");
}

TEST_F(OnboardingImportTest, AnUnreadableRowIsSkippedAndTextThatIsNotUtf8Repaired) {
    seen("/usr/bin/a", "A", "2024-01-01", 10);
    exec(
        "INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES "
        "('/usr/bin/b', 'B', '2024-01-02', 'lots')");
    // "/opt/b\xff/app" named "app\xff", as an older version stored a path of bytes.
    exec(
        "INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES "
        "(CAST(x'2f6f70742f62ff2f617070' AS TEXT), CAST(x'617070ff' AS TEXT), '2024-01-03', 30)");

    EXPECT_EQ(counts(run_ok()), R"({"apps_inserted":2,"usage_rows_upserted":2,"apps_skipped":0})");
    // The invalid byte in the path becomes the UTF-8 replacement character, and the repaired text
    // is the key the app is stored under.
    const std::string key = "/opt/b\xEF\xBF\xBD/app";
    EXPECT_EQ(usage(),
              (std::vector<Usage>{{key, "2024-01-03", 30}, {"/usr/bin/a", "2024-01-01", 10}}));
    auto imported = app(key);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->display_name, "app\xEF\xBF\xBD");
}

// The JSON keys follow the field order of BackfillResult, and -1 is written as given.
TEST(OnboardingJsonTest, BackfillResultCounts) {
    EXPECT_EQ(dump_json(to_json(BackfillResult{3, 120, -1})),
              R"({"apps_inserted":3,"usage_rows_upserted":120,"apps_skipped":-1})");
}

// UserAssistEntry is written as name, run count and focus time in milliseconds.
TEST(OnboardingJsonTest, UserAssistEntryKeys) {
    EXPECT_EQ(dump_json(to_json(UserAssistEntry{"notepad.exe", 12, 34567})),
              R"({"name":"notepad.exe","run_count":12,"focus_time_ms":34567})");
}

}  // namespace
}  // namespace quorvel::app
