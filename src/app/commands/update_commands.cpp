// The table entries of the update check and install; both run as tasks, off
// the event loop.
#include "app/updates.h"

#include "app/commands/tables.h"

namespace quorvel::app {

std::vector<CommandEntry> update_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&check_for_update>("check_for_update", {}, Runs::Worker));
    t.push_back(command<&install_update>("install_update", {}, Runs::Worker));
    return t;
}

}  // namespace quorvel::app
