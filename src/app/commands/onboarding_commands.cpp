// Installed programs and the onboarding import.
#include "app/commands/onboarding_commands.h"

#include <memory>

#include "app/onboarding_import.h"
#include "app/services.h"
#include "domain/installed_apps/installed_apps.h"
#include "platform/installed_programs.h"

namespace quorvel::app {

namespace {

// Read afresh on every call: programs come and go between scans.
std::vector<domain::InstalledApp> scan_installed_apps(CommandEnv& env) {
    if (env.platform.installed_programs) {
        return domain::scan_installed_apps(*env.platform.installed_programs);
    }
    return domain::scan_installed_apps(*platform::make_installed_programs());
}

// Under one hold of the database lock for the whole import.
Result<BackfillResult> backfill_onboarding_data_command(CommandEnv& env) {
    auto guard = env.state.db->lock();
    return backfill_onboarding_data(*guard);
}

}  // namespace

std::vector<CommandEntry> installed_app_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&scan_installed_apps>("scan_installed_apps", {}, Runs::Worker));
    t.push_back(command<&backfill_onboarding_data_command>("backfill_onboarding_data", {}));
    return t;
}

}  // namespace quorvel::app
