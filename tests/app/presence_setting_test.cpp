// The "count time only while I'm at the computer" setting reaches the presence
// reader at start and after every write, whoever writes it.
#include "app/presence_setting.h"

#include <gtest/gtest.h>

#include "app/services.h"
#include "db/repo/settings.h"
#include "support/db_fixture.h"
#include "support/fake_platform.h"

namespace quorvel::app {
namespace {

using std::chrono::minutes;

class PresenceSettingTest : public test::DbTest {
  protected:
    void store(std::string_view key, std::string_view value) {
        auto guard = db_->lock();
        ASSERT_TRUE(db::write_setting(*guard, key, value).has_value());
    }
};

TEST_F(PresenceSettingTest, StoredValuesReadAsTheUserMeantThem) {
    struct Case {
        const char* only_present;  // null: no row
        const char* away_after;
        bool expected_on;
        int expected_minutes;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, 3},  // a new user: on, three minutes
        {"false", "10", false, 10},  {"true", "60", true, 60}, {"true", "0", true, 1},
        {"true", "61", true, 60},    {"true", "-5", true, 1},  {"true", "ten", true, 3},
        {"true", "7 ", true, 3},     {"", "", true, 3},        {"nonsense", "2", true, 2},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM app_settings");
        if (c.only_present) store(db::kSettingCountOnlyPresent, c.only_present);
        if (c.away_after) store(db::kSettingAwayAfterMinutes, c.away_after);
        PresenceSetting read = read_presence_setting(db_);
        EXPECT_EQ(read.count_only_present, c.expected_on)
            << (c.only_present ? c.only_present : "-");
        EXPECT_EQ(read.away_after_minutes, c.expected_minutes)
            << (c.away_after ? c.away_after : "-");
    }
}

TEST_F(PresenceSettingTest, TheReaderIsConfiguredAtStartAndAfterEveryWrite) {
    test::FakePlatform platform;
    store(db::kSettingAwayAfterMinutes, "5");
    Services services;
    services.follow_presence_setting(db_, platform.presence);
    EXPECT_TRUE(platform.presence->count_only_present);
    EXPECT_EQ(platform.presence->away_after, minutes(5));

    // The page writes through the generic setting command: the same upsert.
    store(db::kSettingCountOnlyPresent, "false");
    EXPECT_FALSE(platform.presence->count_only_present);
    store(db::kSettingAwayAfterMinutes, "12");
    EXPECT_EQ(platform.presence->away_after, minutes(12));
}

}  // namespace
}  // namespace quorvel::app
