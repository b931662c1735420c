#include "app/commands/dispatcher.h"
#include "app/commands/tables.h"

namespace quorvel::app {

std::span<const CommandSpec> command_table() {
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> all;
        for (auto part : {core_commands, app_commands, focus_commands, site_commands,
                          context_commands, window_commands, update_commands}) {
            for (auto& spec : part()) all.push_back(std::move(spec));
        }
        return all;
    }();
    return table;
}

}  // namespace quorvel::app
