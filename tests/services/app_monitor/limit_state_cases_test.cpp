// The limit check against the table the web interface decides "over" from
// (tests/support/limit_state_cases.json): a page shows "over" exactly when the
// check reports a hit, and both count the same limit in force. The direct
// check and the monitor's cached one answer each case alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "db/repo/apps.h"
#include "services/app_monitor/daily_limit.h"
#include "services/app_monitor/limit_cache.h"
#include "services/app_monitor/monitor_fixture.h"
#include "support/small_file.h"

namespace quorvel::services {
namespace {

namespace fs = std::filesystem;

// QUORVEL_SOURCE_DIR (the repository root) when set, else beside this file.
fs::path cases_file() {
    if (const char* root = std::getenv("QUORVEL_SOURCE_DIR"); root && *root) {
        return fs::path(root) / "tests" / "support" / "limit_state_cases.json";
    }
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "support" /
           "limit_state_cases.json";
}

Json read_cases() {
    return Json::parse(test::read_small_file(cases_file()), nullptr, false);
}

class LimitStateCasesTest : public test::MonitorTest {};

TEST_F(LimitStateCasesTest, HitExactlyWhenThePageSaysOver) {
    const Json table = read_cases();
    ASSERT_TRUE(table.is_object()) << "unreadable " << cases_file();
    const std::string today = table.at("today").get<std::string>();
    ASSERT_FALSE(table.at("cases").empty());
    const std::string key = "c:\\games\\game.exe";
    for (const Json& c : table.at("cases")) {
        SCOPED_TRACE(c.at("what").get<std::string>());
        for (std::string mode : {"soft", "hard"}) {
            SCOPED_TRACE(mode);
            exec("DELETE FROM usage_records; DELETE FROM apps");
            std::optional<int64_t> limit;
            if (!c.at("limit_minutes").is_null()) limit = c.at("limit_minutes").get<int64_t>();
            int64_t id = app(key, "Game", limit, mode);
            if (!c.at("extra_date").is_null()) {
                set_extra(id, c.at("extra_minutes").get<int64_t>(),
                          c.at("extra_date").get<std::string>());
            }
            set_used(id, today, c.at("seconds").get<int64_t>());

            auto hit = evaluate_daily_limit(db_, key, mode, today);
            ASSERT_TRUE(hit.has_value()) << hit.error().display();
            bool over = c.at("state").get<std::string>() == "over";
            ASSERT_EQ(hit->has_value(), over);
            if (over) {
                EXPECT_EQ((*hit)->limit_minutes, c.at("limit_in_force_minutes").get<int64_t>());
            }

            // A fresh cache reads what the direct check read.
            LimitCache cache;
            auto cached = cache.evaluate(db_, key, mode, today);
            ASSERT_TRUE(cached.has_value()) << cached.error().display();
            EXPECT_EQ(*cached, *hit);

            // The seconds are read only when a limit is in force.
            auto stored = [&] {
                auto guard = db_->lock();
                return db::get_app_by_bundle_id(*guard, key);
            }();
            ASSERT_TRUE(stored && *stored);
            int reads = 0;
            auto read_used = [&]() -> Result<int64_t> {
                ++reads;
                return c.at("seconds").get<int64_t>();
            };
            auto verdict = daily_limit_verdict(key, **stored, mode, today, read_used);
            ASSERT_TRUE(verdict.has_value());
            EXPECT_EQ(*verdict, *hit);
            EXPECT_EQ(reads, c.at("limit_in_force_minutes").get<int64_t>() > 0 ? 1 : 0);
            // The other mode's limit is never in force for this app.
            reads = 0;
            auto other = daily_limit_verdict(key, **stored, mode == "soft" ? "hard" : "soft", today,
                                             read_used);
            ASSERT_TRUE(other.has_value());
            EXPECT_FALSE(other->has_value());
            EXPECT_EQ(reads, 0);
        }
    }
}

}  // namespace
}  // namespace quorvel::services
