/*
 * Tests the key-value settings store. A key never written reads as nullopt, and an empty string is
 * stored as it is. A second write replaces the first and keeps one row per key, and the typed
 * switch writers store the text "true" or "false". A stored value that is not text makes the read
 * fail.
 */
#include "db/repo/settings.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

class SettingsTest : public test::DbTest {
  protected:
    Result<void> write(std::string_view key, std::string_view value) {
        auto guard = db_->lock();
        return write_setting(*guard, key, value);
    }

    std::optional<std::string> read(std::string_view key) {
        auto guard = db_->lock();
        auto r = read_setting(*guard, key);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        // A failed read is recorded and then treated as a missing value.
        return r.value_or(std::nullopt);
    }
};

TEST_F(SettingsTest, MissingEmptyAndOverwrittenValues) {
    EXPECT_EQ(read("never_written"), std::nullopt);
    // Any key text is accepted, and an empty value reads back as "", not as missing.
    ASSERT_TRUE(write("any.key:at-all", ""));
    EXPECT_EQ(read("any.key:at-all"), "");
    ASSERT_TRUE(write(kSettingTheme, "dark"));
    ASSERT_TRUE(write(kSettingTheme, "light"));
    EXPECT_EQ(read(kSettingTheme), "light");
    // The theme setting is stored under the key 'theme', and two writes leave a single row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_settings WHERE key = 'theme'"), 1);
}

TEST_F(SettingsTest, TypedSwitchesWriteTrueOrFalse) {
    {
        auto guard = db_->lock();
        ASSERT_TRUE(write_start_with_windows(*guard, true));
        ASSERT_TRUE(write_address_bar_reading(*guard, false));
    }
    EXPECT_EQ(read("start_with_windows"), "true");
    EXPECT_EQ(read("address_bar_reading"), "false");
}

TEST_F(SettingsTest, ValueThatIsNotTextFailsTheRead) {
    // A blob value, not text.
    exec("INSERT INTO app_settings VALUES ('n', x'05')");
    auto guard = db_->lock();
    auto r = read_setting(*guard, "n");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "database error: Invalid column type Blob at index: 0, name: value");
}

}  // namespace
}  // namespace quorvel::db
