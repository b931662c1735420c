// Settings: text values under text keys in app_settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

namespace quorvel::db {

// Setting keys in use.
inline constexpr std::string_view kSettingTheme = "theme";
inline constexpr std::string_view kSettingStartWithWindows = "start_with_windows";
inline constexpr std::string_view kSettingAddressBarReading = "address_bar_reading";
inline constexpr std::string_view kSettingFocusActive = "quorvel:focus_active";
inline constexpr std::string_view kSettingDndEnabled = "quorvel:dnd_enabled";
inline constexpr std::string_view kSettingDndUntil = "quorvel:dnd_until";
inline constexpr std::string_view kSettingAutoSuggestEnabled = "auto_suggest_enabled";
inline constexpr std::string_view kSettingDismissedSuggestions = "dismissed_website_suggestions";
inline constexpr std::string_view kSettingOnboardingCompleted = "onboarding_completed";
inline constexpr std::string_view kSettingOnboardingStep = "onboarding_step";
inline constexpr std::string_view kSettingUserName = "user_name";
// Time away from the computer is not screen time: "false" counts it all the same.
inline constexpr std::string_view kSettingCountOnlyPresent = "count_only_present";
// Minutes without input after which the user counts as away.
inline constexpr std::string_view kSettingAwayAfterMinutes = "away_after_minutes";
// "true" once the notice of the first close of the window has been shown.
inline constexpr std::string_view kSettingBackgroundNoticeShown = "background_notice_shown";

// The stored text, or none when the key has no row. The caller holds the lock.
Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key);

// The one settings upsert; every writer of a setting goes through it. The caller holds the lock.
Result<void> write_setting(Connection& conn, std::string_view key, std::string_view value);

// The two stored switches, written as "true" or "false". The caller holds the lock.
Result<void> write_start_with_windows(Connection& conn, bool enabled);
Result<void> write_address_bar_reading(Connection& conn, bool enabled);

}  // namespace quorvel::db
