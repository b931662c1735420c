// The checks on an app's block mode and schedule before they are stored, over a
// real database file: the refusal texts the limit dialog and save_app_limit
// rely on, and that a refused value leaves the stored row as it was.
#include "app/app_limit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "db/repo/apps.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

class BlockSettingsTest : public test::DbTest {
  protected:
    int64_t add(const std::string& bundle_id) {
        auto guard = db_->lock();
        auto app = db::add_manual_app(*guard, bundle_id, "App");
        EXPECT_TRUE(app.has_value()) << app.error().display();
        return app ? app->id : -1;
    }

    Result<void> block_mode(int64_t id, std::string_view mode) {
        auto guard = db_->lock();
        return update_app_block_mode(*guard, id, mode);
    }

    Result<void> block_schedule(int64_t id, std::optional<int64_t> minutes, int64_t days,
                                int64_t warning) {
        auto guard = db_->lock();
        return update_app_block_schedule(*guard, id, minutes, days, warning);
    }

    db::App get(int64_t id) {
        auto guard = db_->lock();
        auto app = db::get_app_by_id(*guard, id);
        EXPECT_TRUE(app.has_value() && app->has_value());
        return app && *app ? **app : db::App{};
    }
};

TEST_F(BlockSettingsTest, BlockModeAndScheduleValidation) {
    int64_t id = add("/a");
    auto bad_mode = block_mode(id, "Hard");
    ASSERT_FALSE(bad_mode.has_value());
    EXPECT_EQ(bad_mode.error().display(), "invalid input: invalid block mode: Hard");
    EXPECT_EQ(get(id).block_mode, "none");
    for (std::string_view mode : {"none", "soft", "hard"}) {
        ASSERT_TRUE(block_mode(id, mode)) << mode;
        EXPECT_EQ(get(id).block_mode, mode);
    }

    struct Case {
        int64_t days;
        int64_t warning;
        std::string_view text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {128, 0, "days_of_week must be 0..=127 (got 128)"},
             {-1, 61, "days_of_week must be 0..=127 (got -1)"},
             {127, 0, "warning_minutes must be 1..=60 (got 0)"},
             {0, 61, "warning_minutes must be 1..=60 (got 61)"},
         }) {
        auto r = block_schedule(id, 30, c.days, c.warning);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
        EXPECT_EQ(r.error().message(), c.text);
    }
    db::App untouched = get(id);
    EXPECT_EQ(untouched.daily_limit_minutes, std::nullopt);
    EXPECT_EQ(untouched.block_days_of_week, 127);
    EXPECT_EQ(untouched.block_warning_minutes, 5);

    // The ends of both ranges are accepted; the limit itself is not checked here.
    ASSERT_TRUE(block_schedule(id, -20, 0, 60));
    db::App app = get(id);
    EXPECT_EQ(app.daily_limit_minutes, -20);
    EXPECT_EQ(app.block_days_of_week, 0);
    EXPECT_EQ(app.block_warning_minutes, 60);
    ASSERT_TRUE(block_schedule(id, std::nullopt, 127, 1));
    EXPECT_EQ(get(id).daily_limit_minutes, std::nullopt);
}

}  // namespace
}  // namespace quorvel::app
