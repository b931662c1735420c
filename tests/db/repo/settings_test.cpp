#include "db/repo/settings.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

class SettingsTest : public test::DbTest {
  protected:
    std::optional<std::string> read(std::string_view key) {
        auto guard = db_->lock();
        auto r = read_setting(*guard, key);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(std::nullopt);
    }
};

TEST_F(SettingsTest, MissingEmptyAndOverwrittenValues) {
    EXPECT_EQ(read("never_written"), std::nullopt);
    ASSERT_TRUE(set_setting_locked(db_, "any.key:at-all", ""));
    EXPECT_EQ(read("any.key:at-all"), "");
    ASSERT_TRUE(set_setting_locked(db_, kSettingTheme, "dark"));
    ASSERT_TRUE(set_setting_locked(db_, kSettingTheme, "light"));
    EXPECT_EQ(read(kSettingTheme), "light");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_settings WHERE key = 'theme'"), 1);
}

TEST_F(SettingsTest, TypedSwitchesWriteTrueOrFalse) {
    ASSERT_TRUE(set_start_with_windows_locked(db_, true));
    ASSERT_TRUE(set_address_bar_reading_locked(db_, false));
    EXPECT_EQ(read("start_with_windows"), "true");
    EXPECT_EQ(read("address_bar_reading"), "false");
}

TEST_F(SettingsTest, ValueThatIsNotTextFailsTheRead) {
    exec("INSERT INTO app_settings VALUES ('n', x'05')");
    auto guard = db_->lock();
    auto r = read_setting(*guard, "n");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "database error: Invalid column type Blob at index: 0, name: value");
}

}  // namespace
}  // namespace quorvel::db
