/*
 * Builds the single command table once, on the first call, by asking each area's part for its
 * entries and appending them in the listed order. Later calls get a view of that same vector.
 */
#include "app/commands/dispatcher.h"
#include "app/commands/extension_commands.h"
#include "app/commands/history_commands.h"
#include "app/commands/icon_commands.h"
#include "app/commands/monitor_commands.h"
#include "app/commands/onboarding_commands.h"
#include "app/commands/tables.h"

namespace quorvel::app {

std::span<const CommandEntry> command_table() {
    // The static is set up once, by the lambda, on the first call; later calls skip the build.
    static const std::vector<CommandEntry> table = [] {
        std::vector<CommandEntry> all;
        for (auto part :
             {core_commands, app_commands, limit_commands, focus_commands, site_commands,
              context_commands, window_commands, update_commands, history_commands, icon_commands,
              installed_app_commands, monitor_commands, extension_commands}) {
            // Entries are moved out of each part's fresh vector, so the table holds the only
            // copies.
            for (auto& entry : part()) all.push_back(std::move(entry));
        }
        return all;
    }();
    return table;
}

}  // namespace quorvel::app
