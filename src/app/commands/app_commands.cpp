// Tracked apps, daily-limit extensions, usage reports, and closing programs.
#include "app/app_limit.h"
#include "app/apps.h"
#include "app/commands/tables.h"
#include "app/limits.h"
#include "app/reports.h"
#include "app/services.h"
#include "common/periodic_thread.h"
#include "db/repo/apps.h"
#include "db/repo/reports.h"
#include "domain/process_blocker/process_closer.h"

namespace quorvel::app {

namespace {

// Takes the environment rather than a connection, so the dispatcher holds no database lock; the
// bool from the pending hard-kill list is the command's answer.
bool cancel_pending_hard_kill(CommandEnv& env, int64_t app_id) {
    return env.services.pending_hard_kills.cancel(app_id);
}

// Passes the shared handle rather than a locked connection, together with the services' pending
// hard kills, so the body decides for itself when to lock.
Result<db::DailyLimitExtraResult> add_daily_limit_extra_command(CommandEnv& env, int64_t id,
                                                                int64_t minutes) {
    return app::add_daily_limit_extra(env.state.db, env.services.pending_hard_kills, id, minutes);
}

// The shared handle is passed on, so add_manual_app takes the lock once itself.
Result<db::App> add_manual_app_command(CommandEnv& env, const std::string& bundle_id,
                                       const std::string& display_name) {
    return app::add_manual_app(env.state.db, bundle_id, display_name);
}

// The first parameter is the environment, so the dispatcher takes no lock; the lock is taken here
// for the single update.
Result<void> update_app_block_mode_command(CommandEnv& env, int64_t id, const std::string& mode) {
    auto guard = env.state.db->lock();
    return app::update_app_block_mode(*guard, id, mode);
}

Result<void> update_app_block_schedule_command(CommandEnv& env, int64_t id,
                                               std::optional<int64_t> minutes, int64_t days_of_week,
                                               int64_t warning_minutes) {
    auto guard = env.state.db->lock();
    return app::update_app_block_schedule(*guard, id, minutes, days_of_week, warning_minutes);
}

// Never fails: a process that cannot be ended only lowers the count.
uint64_t kill_process_by_path(CommandEnv& env, std::string path) {
    // The platform's process facility and the system sleeper are handed over so the body can end
    // processes and wait between attempts.
    return domain::kill_process_by_path(env.platform.processes.get(), system_sleeper(), path);
}

}  // namespace

// Each key list must match its body's decoded parameters in count and order, or command() aborts
// while the table is being built.
std::vector<CommandEntry> app_commands() {
    std::vector<CommandEntry> t;
    // No keys, because every parameter of list_apps that command() decodes would need one.
    t.push_back(command<&db::list_apps>("list_apps", {}));
    t.push_back(command<&add_manual_app_command>("add_manual_app", {"bundleId", "displayName"}));
    t.push_back(command<&update_app_block_mode_command>("update_app_block_mode", {"id", "mode"}));
    t.push_back(command<&update_app_block_schedule_command>(
        "update_app_block_schedule", {"id", "minutes", "daysOfWeek", "warningMinutes"}));
    t.push_back(command<&db::update_app_category>("update_app_category", {"id", "category"}));
    t.push_back(
        command<&add_daily_limit_extra_command>("add_daily_limit_extra", {"id", "minutes"}));
    t.push_back(command<&cancel_pending_hard_kill>("cancel_pending_hard_kill", {"appId"}));
    // Waits for the program to close.
    t.push_back(command<&kill_process_by_path>("kill_process_by_path", {"path"}, Runs::Worker));
    t.push_back(command<&db::list_usage_records_for_date>("usage_for_date", {"date"}));
    t.push_back(
        command<&db::total_foreground_seconds>("total_foreground_seconds_for_date", {"date"}));
    t.push_back(command<&get_top_apps_today>("get_top_apps_today", {"limit"}));
    t.push_back(
        command<&read_apps_by_time_last_n_days>("read_apps_by_time_last_n_days", {"nDays"}));
    t.push_back(command<&get_daily_foreground_seconds>("get_daily_foreground_seconds",
                                                       {"startDate", "endDate"}));
    t.push_back(command<&read_daily_time_breakdown_last_n_days>(
        "read_daily_time_breakdown_last_n_days", {"nDays"}));
    return t;
}

}  // namespace quorvel::app
