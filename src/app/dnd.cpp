/*
 * Reads and writes the do-not-disturb flag as a "true"/"false" setting, each under the database
 * lock. It passes the desktop's focus-assist switch to the platform's notifications object when
 * one exists.
 */
#include "app/dnd.h"

#include "db/repo/settings.h"

namespace quorvel::app {

bool get_dnd_enabled(const db::DbHandle& db) {
    auto guard = db->lock();
    auto value = db::read_setting(*guard, db::kSettingDndEnabled);
    return value && *value && **value == "true";
}

Result<bool> set_dnd_enabled(const db::DbHandle& db, bool enabled) {
    auto guard = db->lock();
    QV_CHECK(db::write_setting(*guard, db::kSettingDndEnabled, enabled ? "true" : "false"));
    return enabled;
}

bool set_windows_focus_assist(CommandEnv& env, bool enabled) {
    // Without a notifications object this reports false and tries nothing.
    if (!env.platform.notifications) return false;
    return env.platform.notifications->set_focus_assist(enabled);
}

}  // namespace quorvel::app
