/*
 * Tests deleting apps by a list of ids. app() upserts an app and answers its id, or -1 if the
 * upsert failed. seen() writes a foreground_usage row keyed by bundle id. After a, c and an
 * unknown id are deleted, one usage_records row is left, so id-keyed usage goes with its app. The
 * one foreground_usage row for "/a" stays.
 */
#include "db/repo/maintenance.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/repo/apps.h"
#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

class MaintenanceTest : public test::DbTest {
  protected:
    int64_t app(const std::string& bundle_id, const std::string& name) {
        auto guard = db_->lock();
        auto r = upsert_app(*guard, bundle_id, name, "other", 60);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r ? r->id : -1;
    }

    void seen(const std::string& bundle_id, const std::string& date) {
        exec("INSERT INTO foreground_usage VALUES ('" + bundle_id + "', 'x', '" + date + "', 100)");
    }
};

TEST_F(MaintenanceTest, DeleteByIdsCascadesToUsageRows) {
    // For three ids the placeholder text is three comma-joined question marks with no trailing
    // comma.
    EXPECT_EQ(sql_placeholders(3), "?,?,?");
    int64_t a = app("/a", "A");
    int64_t b = app("/b", "B");
    int64_t c = app("/c", "C");
    exec(
        fmt::format("INSERT INTO usage_records VALUES ({0}, '2024-06-01', 1), "
                    "({1}, '2024-06-01', 1), ({2}, '2024-06-01', 1)",
                    a, b, c));
    seen("/a", "2024-06-01");
    auto guard = db_->lock();
    // An empty id list deletes nothing and answers 0.
    EXPECT_EQ(delete_apps_by_ids(*guard, {}).value_or(-1), 0);
    // c + 10 names no app, so the answer counts rows actually removed: 2, not 3.
    EXPECT_EQ(delete_apps_by_ids(*guard, {a, c, c + 10}).value_or(-1), 2);
    EXPECT_EQ(
        guard->query_row("SELECT COUNT(*) FROM usage_records", column<int64_t>(0)).value_or(-1), 1);
    // The foreground_usage row for "/a" is still there after "/a" is deleted.
    EXPECT_EQ(
        guard->query_row("SELECT COUNT(*) FROM foreground_usage", column<int64_t>(0)).value_or(-1),
        1);
}

}  // namespace
}  // namespace quorvel::db
