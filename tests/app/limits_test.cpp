/*
 * Tests the per-app daily limit extension with the clock fixed at noon on 2024-06-15 in UTC, so
 * "today" is always 2024-06-15. Each grant goes through grant(), which first marks a hard-block
 * countdown as pending for the app. After the call it records whether the countdown was still
 * there. current() reads the stored extra for a given date under the database lock. The cases
 * cover the accepted range of 1 to 240 minutes, adding up to the cap, replacing an older day's
 * extension, and failures that must leave the countdown pending.
 */
#include "app/limits.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "db/repo/apps.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

using db::DailyLimitExtraResult;

class LimitsTest : public test::DbTest {
  protected:
    // Registers one app as a manual entry and keeps its id, so each test starts with a single apps
    // row whose extra is 0.
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2024-06-15T12:00:00Z");
        auto guard = db_->lock();
        auto app = db::add_manual_app(*guard, "c:/x/game.exe", "Game");
        ASSERT_TRUE(app.has_value());
        id_ = app->id;
    }

    // Grants with a hard-block countdown pending for the app; notes the grants
    // that cancelled it.
    Result<DailyLimitExtraResult> grant(int64_t id, int64_t minutes) {
        pending_.insert(id);
        auto r = add_daily_limit_extra(db_, pending_, id, minutes);
        // If cancel() finds nothing left to cancel, add_daily_limit_extra already cancelled the
        // countdown, so the id is noted as a cancellation; on failure the countdown is still
        // pending and nothing is noted.
        if (!pending_.cancel(id)) cancelled_.push_back(id);
        return r;
    }

    Result<int64_t> current(int64_t id, std::string_view date) {
        auto guard = db_->lock();
        return current_limit_extra(*guard, id, date);
    }

    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_;
    int64_t id_ = 0;
    services::PendingHardKills pending_;
    std::vector<int64_t> cancelled_;
};

// Each of 0, -5 and 241 must fail with its value in the message and leave the stored extra at 0.
TEST_F(LimitsTest, MinutesOutsideOneTo240ChangeNothing) {
    for (int64_t minutes : {0, -5, 241}) {
        auto r = grant(id_, minutes);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(
            r.error().display(),
            fmt::format("invalid input: minutes must be between 1 and 240 (got {})", minutes));
    }
    EXPECT_TRUE(cancelled_.empty());
    EXPECT_EQ(scalar("SELECT daily_limit_extra_minutes FROM apps"), 0);

    auto guard = db_->lock();
    // The lower-level add_limit_extra, which takes an explicit date, rejects 0 with its own
    // message and checks only the lower bound.
    auto r = add_limit_extra(*guard, id_, "2024-06-15", 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid input: minutes must be positive");
}

TEST_F(LimitsTest, GrantsAddUpToTheCapAndCancelTheCountdown) {
    EXPECT_EQ(grant(id_, 15).value_or(DailyLimitExtraResult{-1, false}),
              (DailyLimitExtraResult{15, false}));
    EXPECT_EQ(grant(id_, 30).value_or(DailyLimitExtraResult{-1, false}),
              (DailyLimitExtraResult{45, false}));
    exec("UPDATE apps SET daily_limit_extra_minutes = 230");
    // The stored 230 plus 15 would be 245, so the result is clamped to 240 and flagged as capped.
    auto capped = grant(id_, 15);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(*capped, (DailyLimitExtraResult{240, true}));
    EXPECT_EQ(dump_json(to_json(*capped)), R"({"new_extra":240,"capped":true})");
    EXPECT_EQ(grant(id_, 240).value_or(DailyLimitExtraResult{-1, false}),
              (DailyLimitExtraResult{240, true}));
    // All four successful grants cancelled the countdown, including both capped ones.
    EXPECT_EQ(cancelled_, (std::vector<int64_t>{id_, id_, id_, id_}));
    EXPECT_EQ(scalar("SELECT daily_limit_extra_date = '2024-06-15' FROM apps"), 1);
}

TEST_F(LimitsTest, AnEarlierDaysExtensionIsDroppedNotAdded) {
    exec("UPDATE apps SET daily_limit_extra_minutes = 100, daily_limit_extra_date = '2024-06-14'");
    // The stored 100 minutes are dated the day before, so today's extra reads 0 while that day
    // still reads 100.
    EXPECT_EQ(current(id_, "2024-06-15").value_or(-1), 0);
    EXPECT_EQ(current(id_, "2024-06-14").value_or(-1), 100);
    // The stale 100 is dropped rather than added, so the new extra is 20, not 120, and it is
    // re-dated to today.
    EXPECT_EQ(grant(id_, 20).value_or(DailyLimitExtraResult{-1, false}),
              (DailyLimitExtraResult{20, false}));
    EXPECT_EQ(scalar("SELECT daily_limit_extra_minutes FROM apps"), 20);
    EXPECT_EQ(scalar("SELECT daily_limit_extra_date = '2024-06-15' FROM apps"), 1);

    EXPECT_EQ(todays_limit_extra(20, std::string("2024-06-15"), "2024-06-15"), 20);
    // With no stored date, the stored minutes never count.
    EXPECT_EQ(todays_limit_extra(20, std::nullopt, "2024-06-15"), 0);
}

TEST_F(LimitsTest, UnknownAppOrUnreadableExtensionFailsWithoutCancelling) {
    auto missing = grant(id_ + 1, 10);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "database error: Query returned no rows");

    // A text value in the integer column makes the read fail with a Db error, so the countdown is
    // not cancelled.
    exec("UPDATE apps SET daily_limit_extra_minutes = 'ten'");
    auto unreadable = grant(id_, 10);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind(), AppError::Kind::Db);
    EXPECT_TRUE(cancelled_.empty());
}

}  // namespace
}  // namespace quorvel::app
