// Saving an app's daily limit in one call: tracking the program when needed, the
// limit's schedule and its block mode, all in one transaction.
#include "app/app_limit.h"
#include "app/commands/tables.h"

namespace quorvel::app {

namespace {

Result<db::App> save_app_limit_command(
    CommandEnv& env, std::optional<int64_t> id, std::optional<std::string> bundle_id,
    std::optional<std::string> display_name, std::optional<std::string> category,
    std::optional<int64_t> minutes, std::optional<int64_t> days_of_week,
    std::optional<int64_t> warning_minutes, std::optional<std::string> block_mode) {
    LimitOwner owner{id, std::move(bundle_id), std::move(display_name), std::move(category)};
    LimitValues values{minutes, days_of_week, warning_minutes, std::move(block_mode)};
    auto guard = env.state.db->lock();
    QV_TRY(db::Transaction tx, db::Transaction::begin(*guard));
    QV_TRY(db::App app, save_app_limit(*guard, owner, values));
    QV_CHECK(tx.commit());
    return app;
}

}  // namespace

std::vector<CommandEntry> limit_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&save_app_limit_command>(
        "save_app_limit", {"id", "bundleId", "displayName", "category", "minutes", "daysOfWeek",
                           "warningMinutes", "blockMode"}));
    return t;
}

}  // namespace quorvel::app
