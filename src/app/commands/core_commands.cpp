// Settings, switches, deletes by id, do-not-disturb and factory reset.
#include <fmt/format.h>

#include "app/commands/site_commands.h"
#include "app/commands/tables.h"
#include "app/dnd.h"
#include "app/factory_reset.h"
#include "app/focus_block.h"
#include "app/services.h"
#include "common/clock.h"
#include "common/log.h"
#include "db/repo/context_rules.h"
#include "db/repo/focus_profiles.h"
#include "db/repo/schedules.h"
#include "db/repo/settings.h"
#include "db/repo/sites.h"
#include "domain/focus_block/focus_block.h"

namespace quorvel::app {

namespace {

constexpr std::string_view kOwnSettingPrefix = "quorvel:";

Result<std::optional<std::string>> get_setting(const db::DbHandle& db, std::string key) {
    auto guard = db->lock();
    return db::read_setting(*guard, key);
}

// The program's own keys hold its locks among other things, so none of them
// is written from outside while a lock is in force.
Result<void> set_setting(const db::DbHandle& db, std::string key, std::string value) {
    auto guard = db->lock();
    if (key.starts_with(kOwnSettingPrefix)) {
        int64_t now = unix_now_ms();
        QV_TRY(auto lock, domain::any_lock(*guard, now));
        if (lock) {
            return AppError::permission_denied(
                fmt::format("A locked block runs until {}. Quorvel's own settings can't be "
                            "changed before then.",
                            domain::lock_end_text(lock->until_ms, now)));
        }
    }
    return db::write_setting(*guard, key, value);
}

bool get_address_bar_reading(CommandEnv& env) {
    return env.services.address_bar.reading_enabled();
}

Result<void> set_address_bar_reading(CommandEnv& env, bool enabled) {
    // The switch takes effect at once, even should storing the setting fail.
    env.services.address_bar.set_reading_enabled(enabled);
    log::get("address_bar_reader")
        ->info("[address-bar] reading {}", enabled ? "enabled" : "disabled");
    // Reading turned on while start-up left the reader off starts it now;
    // starting a running reader does nothing.
    if (enabled && env.services.address_bar_reader) {
        if (auto started = env.services.start(*env.services.address_bar_reader); !started) {
            log::get("address_bar_reader")
                ->warn("[address-bar] could not start the reader: {}", started.error().message());
        }
    }
    auto guard = env.state.db->lock();
    return db::write_address_bar_reading(*guard, enabled);
}

uint64_t get_extension_status(CommandEnv& env) {
    return env.services.heartbeat.last_ms();
}

// Windows keeps a per-program launch log; nothing like it is read here.
Json read_user_assist() {
    return Json::array();
}

bool get_dnd_enabled_command(const db::DbHandle& db) {
    return get_dnd_enabled(db);
}

// A profile whose locked session runs keeps its lists until the session ends.
Result<void> delete_focus_profile_command(db::Connection& conn, int64_t id) {
    QV_CHECK(check_profile_unlocked(conn, id));
    return db::delete_focus_profile(conn, id);
}

}  // namespace

std::vector<CommandEntry> core_commands() {
    std::vector<CommandEntry> t;
    // The delete commands report success whether or not a row matched.
    t.push_back(command<&db::delete_schedule>("delete_schedule", {"id"}));
    t.push_back(command<&delete_focus_profile_command>("delete_focus_profile", {"id"}));
    t.push_back(command<&delete_blocked_website>("delete_blocked_website", {"id"}));
    t.push_back(command<&db::delete_context_rule>("delete_context_rule", {"id"}));
    t.push_back(command<&get_setting>("get_setting", {"key"}));
    t.push_back(command<&set_setting>("set_setting", {"key", "value"}));
    t.push_back(command<&get_dnd_enabled_command>("get_dnd_enabled", {}));
    t.push_back(command<&set_dnd_enabled>("set_dnd_enabled", {"enabled"}));
    // Runs the desktop's settings tool.
    t.push_back(
        command<&set_windows_focus_assist>("set_windows_focus_assist", {"enabled"}, Runs::Ordered));
    // Empties the hosts file's section and moves the web view's profile aside.
    t.push_back(command<&factory_reset>("factory_reset", {}, Runs::Ordered));
    t.push_back(command<&get_address_bar_reading>("get_address_bar_reading", {}));
    t.push_back(command<&set_address_bar_reading>("set_address_bar_reading", {"enabled"}));
    t.push_back(command<&get_extension_status>("get_extension_status", {}));
    t.push_back(command<&read_user_assist>("read_user_assist", {}));
    return t;
}

}  // namespace quorvel::app
