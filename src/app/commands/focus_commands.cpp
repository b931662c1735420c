// Schedules, focus profiles, focus sessions and streaks.
#include "app/commands/tables.h"
#include "app/focus_block.h"
#include "app/focus_sessions.h"
#include "app/services.h"
#include "app/streaks.h"
#include "common/clock.h"
#include "db/repo/focus_profiles.h"
#include "db/repo/focus_sessions.h"
#include "db/repo/schedules.h"

namespace quorvel::app {

namespace {

// Gathers the ten profile values into one db::FocusProfileFields and moves each string in. Insert
// and update both build their fields through it, so a new profile field is added here once and
// then to both callers' parameter lists.
db::FocusProfileFields profile_fields(std::string name, std::optional<std::string> description,
                                      std::string mode, int64_t duration_minutes,
                                      int64_t break_minutes, int64_t cycles,
                                      std::string blocked_app_ids_json,
                                      std::string blocked_sites_json, bool apply_blocks,
                                      bool locked) {
    // This is aggregate order, so the arguments must follow the member order of
    // db::FocusProfileFields. Duration, break and cycles are all int64_t, and the two blocked
    // lists are both strings, so a swap on either side still compiles but stores values under the
    // wrong field.
    return db::FocusProfileFields{std::move(name),
                                  std::move(description),
                                  std::move(mode),
                                  duration_minutes,
                                  break_minutes,
                                  cycles,
                                  std::move(blocked_app_ids_json),
                                  std::move(blocked_sites_json),
                                  apply_blocks,
                                  locked};
}

// A new profile has no stored lock to check, so unlike update_focus_profile it writes straight
// away. A missing `locked` is stored as false.
Result<db::FocusProfile> insert_focus_profile(const db::DbHandle& db, std::string name,
                                              std::optional<std::string> description,
                                              std::string mode, int64_t duration_minutes,
                                              int64_t break_minutes, int64_t cycles,
                                              std::string blocked_app_ids_json,
                                              std::string blocked_sites_json, bool apply_blocks,
                                              std::optional<bool> locked) {
    // Callers written before profiles could be locked send no `locked`.
    db::FocusProfileFields fields =
        profile_fields(std::move(name), std::move(description), std::move(mode), duration_minutes,
                       break_minutes, cycles, std::move(blocked_app_ids_json),
                       std::move(blocked_sites_json), apply_blocks, locked.value_or(false));
    // Held across the write and its read-back.
    auto guard = db->lock();
    return db::create_focus_profile(*guard, fields);
}

// Takes the same arguments as insert plus the row id. The fields are built before the lock is
// taken, so only the check and the save run under the hold.
Result<db::FocusProfile> update_focus_profile(const db::DbHandle& db, int64_t id, std::string name,
                                              std::optional<std::string> description,
                                              std::string mode, int64_t duration_minutes,
                                              int64_t break_minutes, int64_t cycles,
                                              std::string blocked_app_ids_json,
                                              std::string blocked_sites_json, bool apply_blocks,
                                              std::optional<bool> locked) {
    // Callers written before profiles could be locked send no `locked`.
    db::FocusProfileFields fields =
        profile_fields(std::move(name), std::move(description), std::move(mode), duration_minutes,
                       break_minutes, cycles, std::move(blocked_app_ids_json),
                       std::move(blocked_sites_json), apply_blocks, locked.value_or(false));
    // One hold covers both the lock check and the save, so no other command can lock the profile
    // between them.
    auto guard = db->lock();
    // The check reads the stored row, so the profile's current lock decides whether the save goes
    // ahead, not the `locked` value sent in this request.
    QV_CHECK(check_profile_unlocked(*guard, id));
    return db::save_focus_profile(*guard, id, fields);
}

// The schedules live now.
Result<std::vector<int64_t>> list_live_schedules(const db::DbHandle& db) {
    // Local wall-clock time is read before the lock is taken, so waiting for the lock does not
    // shift the moment the schedules are judged against.
    LocalDateTime now = local_now();
    auto guard = db->lock();
    return db::live_schedule_ids(*guard, now);
}

// The date limits and the app list are optional. Absent dates go into the fields as empty
// optionals.
Result<db::Schedule> insert_schedule(CommandEnv& env, std::string name, bool enabled,
                                     int64_t days_of_week, int64_t start_minutes,
                                     int64_t end_minutes, std::optional<std::string> app_ids_json,
                                     std::optional<std::string> start_date,
                                     std::optional<std::string> end_date) {
    db::ScheduleFields fields{.name = std::move(name),
                              .enabled = enabled,
                              .days_of_week = days_of_week,
                              .start_minutes = start_minutes,
                              .end_minutes = end_minutes,
                              .start_date = std::move(start_date),
                              .end_date = std::move(end_date)};
    // When the request carries no app list, app_ids_json keeps the default member value that
    // ScheduleFields gives it.
    if (app_ids_json) fields.app_ids_json = std::move(*app_ids_json);
    // Unlike the profile helpers, this body takes the whole CommandEnv and reaches the database
    // handle through env.state.db.
    auto guard = env.state.db->lock();
    return db::create_schedule(*guard, fields);
}

// The blocker stays owned by env.services. This returns null when no website blocker is held, and
// the focus-block calls below receive that pointer as it is.
domain::WebsiteBlocker* blocker_of(CommandEnv& env) {
    return env.services.website_blocker.get();
}

// Callers' times (startedAtMs, atMs) are not read: the backend's clock takes every edge.
Result<Json> start_focus_block_command(CommandEnv& env, int64_t profile_id) {
    // Each wrapper below only trades the CommandEnv for the database handle and the blocker
    // pointer that the focus-block functions take.
    return start_focus_block(env.state.db, blocker_of(env), profile_id);
}

Result<Json> start_focus_timer_command(CommandEnv& env, int64_t seconds, std::string session_type) {
    return start_focus_timer(env.state.db, blocker_of(env), seconds, session_type);
}

Result<Json> focus_block_phase_command(CommandEnv& env, std::string phase, int64_t cycle) {
    return set_focus_block_phase(env.state.db, blocker_of(env), phase, cycle);
}

Result<Json> pause_focus_block_command(CommandEnv& env) {
    return pause_focus_block(env.state.db, blocker_of(env));
}

Result<Json> resume_focus_block_command(CommandEnv& env) {
    return resume_focus_block(env.state.db, blocker_of(env));
}

Result<Json> extend_focus_block_command(CommandEnv& env, int64_t seconds) {
    return extend_focus_block(env.state.db, blocker_of(env), seconds);
}

Result<Json> end_focus_block_command(CommandEnv& env) {
    return end_focus_block(env.state.db, blocker_of(env));
}

// This only reads state, so it is handed no blocker and is registered without Runs::Ordered.
Result<Json> get_focus_block_command(CommandEnv& env) {
    return get_focus_block(env.state.db);
}

Result<Json> list_locks_command(CommandEnv& env) {
    return list_locks(env.state.db);
}

Result<void> update_schedule_enabled(CommandEnv& env, int64_t id, bool enabled) {
    auto guard = env.state.db->lock();
    return db::update_schedule_enabled(*guard, id, enabled);
}

}  // namespace

// Builds the command table. Each entry pairs a body with its command name and its request keys,
// listed in the order of the body's parameters that come from the request. For example,
// insert_schedule's eight keys follow its parameters after env, from name through endDate.
std::vector<CommandEntry> focus_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&get_visit_streak>("get_visit_streak", {}));
    t.push_back(command<&get_focus_streak>("get_focus_streak", {}));
    // Repository functions that need no app-level wrapper are registered directly under their
    // command names.
    t.push_back(command<&db::list_schedules>("list_schedules", {}));
    t.push_back(command<&list_live_schedules>("list_live_schedules", {}));
    t.push_back(command<&insert_schedule>(
        "insert_schedule", {"name", "enabled", "daysOfWeek", "startMinutes", "endMinutes",
                            "appIdsJson", "startDate", "endDate"}));
    t.push_back(command<&update_schedule_enabled>("update_schedule_enabled", {"id", "enabled"}));
    t.push_back(command<&db::list_focus_profiles>("list_focus_profiles", {}));
    t.push_back(command<&insert_focus_profile>(
        "insert_focus_profile",
        {"name", "description", "mode", "durationMinutes", "breakMinutes", "cycles",
         "blockedAppIdsJson", "blockedSitesJson", "applyBlocks", "locked"}));
    t.push_back(command<&update_focus_profile>(
        "update_focus_profile",
        {"id", "name", "description", "mode", "durationMinutes", "breakMinutes", "cycles",
         "blockedAppIdsJson", "blockedSitesJson", "applyBlocks", "locked"}));
    t.push_back(command<&db::touch_focus_profile>("touch_focus_profile", {"id"}));
    // These write the hosts file through the blocker, one at a time.
    t.push_back(
        command<&start_focus_block_command>("start_focus_block", {"profileId"}, Runs::Ordered));
    t.push_back(command<&start_focus_timer_command>("start_focus_timer", {"seconds", "sessionType"},
                                                    Runs::Ordered));
    t.push_back(command<&focus_block_phase_command>("focus_block_phase", {"phase", "cycle"},
                                                    Runs::Ordered));
    t.push_back(command<&pause_focus_block_command>("pause_focus_block", {}, Runs::Ordered));
    t.push_back(command<&resume_focus_block_command>("resume_focus_block", {}, Runs::Ordered));
    t.push_back(
        command<&extend_focus_block_command>("extend_focus_block", {"seconds"}, Runs::Ordered));
    t.push_back(command<&end_focus_block_command>("end_focus_block", {}, Runs::Ordered));
    t.push_back(command<&get_focus_block_command>("get_focus_block", {}));
    t.push_back(command<&list_locks_command>("list_locks", {}));
    t.push_back(command<&db::list_focus_sessions>("list_focus_sessions", {}));
    // These two take session times and durations from the request, unlike the focus-block commands
    // above, whose edges come from the backend clock.
    t.push_back(command<&insert_focus_session>(
        "insert_focus_session", {"startedAt", "endedAt", "durationSeconds", "sessionType",
                                 "completed", "profileId", "mode"}));
    t.push_back(command<&complete_focus_session>(
        "complete_focus_session", {"id", "endedAt", "durationSeconds", "completed"}));
    return t;
}

}  // namespace quorvel::app
