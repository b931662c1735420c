// Per-website visits read from the browsers' histories.
#include "app/commands/history_commands.h"

#include "domain/browser_history/history_reader.h"

namespace quorvel::app {

std::vector<CommandEntry> history_commands() {
    std::vector<CommandEntry> t;
    // Both copy and read every browser's history database.
    t.push_back(
        command<&domain::get_today_website_visits>("get_today_website_visits", {}, Runs::Worker));
    t.push_back(command<&domain::read_visits_all>("read_visits_all", {}, Runs::Worker));
    return t;
}

}  // namespace quorvel::app
