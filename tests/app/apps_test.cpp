// The add_manual_app command's body: the path it stores and the name it gives.
#include "app/apps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "db/repo/apps.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

using db::App;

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
    auto app = add_manual_app(db_, "  C:\\Apps\\Foo.EXE ", "");
    ASSERT_TRUE(app.has_value()) << app.error().display();
    EXPECT_EQ(app->bundle_id, "c:\\apps\\foo.exe");
    EXPECT_EQ(app->display_name, "foo");
    EXPECT_EQ(dump_json(to_json(*app)),
              fmt::format("{{\"id\":{},\"bundle_id\":\"c:\\\\apps\\\\foo.exe\",\"display_name\":"
                          "\"foo\",\"category\":\"other\",\"daily_limit_minutes\":null,"
                          "\"block_mode\":\"none\",\"daily_limit_extra_minutes\":0,"
                          "\"daily_limit_extra_date\":null,\"block_days_of_week\":127,"
                          "\"block_warning_minutes\":5}}",
                          app->id));
    EXPECT_EQ(*app, get(app->id));

    exec(
        "UPDATE apps SET daily_limit_minutes = 45, daily_limit_extra_minutes = 10, "
        "daily_limit_extra_date = '2024-06-01'");
    Json json = to_json(get(app->id));
    EXPECT_EQ(json["daily_limit_minutes"], 45);
    EXPECT_EQ(json["daily_limit_extra_date"], "2024-06-01");
}

TEST_F(AddManualAppTest, AddManualAppRejectsBlankPathsAndDuplicates) {
    auto blank = add_manual_app(db_, " \t ", "Name");
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().display(), "invalid input: path is empty");

    ASSERT_TRUE(add_manual_app(db_, "/Apps/Foo.EXE", "First"));
    auto again = add_manual_app(db_, "/apps/foo.exe", "Second");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), AppError::Kind::Db);
    EXPECT_NE(again.error().message().find("UNIQUE constraint failed: apps.bundle_id"),
              std::string::npos)
        << again.error().message();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps WHERE display_name = 'First'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps"), 1);
}

}  // namespace
}  // namespace quorvel::app
