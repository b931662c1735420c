// The user's "count time only while I'm at the computer" setting, handed to
// the platform's presence reader at start and whenever a setting is written.
#pragma once

#include "db/database.h"
#include "platform/presence.h"

namespace quorvel::app {

struct PresenceSetting {
    bool count_only_present = true;
    int away_after_minutes = platform::kAwayAfterDefaultMinutes;
};

// As stored; a missing or unreadable value is its default, a number out of
// range is brought inside it.
PresenceSetting read_presence_setting(const db::DbHandle& db);

// Reads the setting and configures `presence` with it.
void apply_presence_setting(const db::DbHandle& db, platform::PresenceReader& presence);

}  // namespace quorvel::app
