/*
 * Reads the stored presence settings and passes them to the platform's presence reader;
 * apply_presence_setting is the path from storage to PresenceReader::configure.
 */
#include "app/presence_setting.h"

#include <algorithm>
#include <charconv>

#include "common/log.h"
#include "db/repo/settings.h"

namespace quorvel::app {

PresenceSetting read_presence_setting(const db::DbHandle& db) {
    PresenceSetting setting;
    // Both settings are read under one hold of the lock, which is released before any parsing.
    auto [only_present, minutes] = [&] {
        auto guard = db->lock();
        return std::pair(db::read_setting(*guard, db::kSettingCountOnlyPresent),
                         db::read_setting(*guard, db::kSettingAwayAfterMinutes));
    }();
    // Only the exact text "false" turns counting off; any other stored text, such as "0" or "no",
    // leaves it on, and a failed or missing read keeps the default true.
    if (only_present && *only_present) setting.count_only_present = **only_present != "false";
    if (minutes && *minutes) {
        const std::string& text = **minutes;
        int value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a decimal int: "15" is taken, while "15m" or " 15" is not and
        // leaves the default; an accepted value outside the platform's bounds is clamped to the
        // nearer bound.
        if (ec == std::errc() && end == text.data() + text.size()) {
            setting.away_after_minutes =
                std::clamp(value, platform::kAwayAfterMinMinutes, platform::kAwayAfterMaxMinutes);
        }
    }
    return setting;
}

void apply_presence_setting(const db::DbHandle& db, platform::PresenceReader& presence) {
    PresenceSetting setting = read_presence_setting(db);
    presence.configure(setting.count_only_present,
                       std::chrono::minutes(setting.away_after_minutes));
}

}  // namespace quorvel::app
