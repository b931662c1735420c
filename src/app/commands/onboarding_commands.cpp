// Installed programs and the onboarding import.
#include "app/commands/onboarding_commands.h"

#include <memory>

#include "app/services.h"
#include "platform/registry.h"
#include "plugins/installed_apps/installed_apps.h"
#include "plugins/installed_apps/onboarding_import.h"

namespace quorvel::app {

namespace {

// Read afresh on every call: programs come and go between scans.
std::vector<plugins::InstalledApp> scan_installed_apps(CommandEnv& env) {
    if (env.platform.registry) return plugins::scan_installed_apps(*env.platform.registry);
    std::unique_ptr<platform::Registry> registry = platform::make_system_registry();
    return plugins::scan_installed_apps(*registry);
}

// Under one hold of the database lock for the whole import. It adds apps and
// usage, which the monitor's limit checks keep in memory.
Result<plugins::BackfillResult> backfill_onboarding_data(CommandEnv& env) {
    auto imported = [&] {
        auto guard = env.state.db->lock();
        return plugins::backfill_onboarding_data(*guard);
    }();
    env.services.limits->invalidate();
    return imported;
}

}  // namespace

std::vector<CommandEntry> installed_app_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&scan_installed_apps>("scan_installed_apps", {}, Runs::Worker));
    t.push_back(command<&backfill_onboarding_data>("backfill_onboarding_data", {}));
    return t;
}

}  // namespace quorvel::app
