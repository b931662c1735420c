#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/commands/dispatcher.h"
#include "app/commands/history_commands.h"
#include "app/commands/icon_commands.h"
#include "app/commands/onboarding_commands.h"
#include "app/commands/tables.h"

namespace quorvel::app {

namespace {

// Where the website area's commands that leave the database run: the hosts
// file is rewritten through a helper program, in the order the page asked;
// the suggestion reads the browsers' histories.
constexpr std::pair<std::string_view, Runs> kSiteCommandsOffMain[] = {
    {"apply_website_blocklist", Runs::Ordered},
    {"block_blocked_site_temporarily", Runs::Ordered},
    {"unblock_blocked_site_temporarily", Runs::Ordered},
    {"get_website_suggestion", Runs::Worker},
};

std::vector<CommandEntry> site_commands_placed() {
    std::vector<CommandEntry> entries = site_commands();
    for (const auto& [name, runs] : kSiteCommandsOffMain) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [name = name](const CommandEntry& e) { return e.name == name; });
        // A renamed command must not quietly fall back to the event loop.
        if (it == entries.end()) std::abort();
        it->runs = runs;
    }
    return entries;
}

}  // namespace

std::span<const CommandEntry> command_table() {
    static const std::vector<CommandEntry> table = [] {
        std::vector<CommandEntry> all;
        for (auto part : {core_commands, app_commands, focus_commands, site_commands_placed,
                          context_commands, window_commands, update_commands, history_commands,
                          icon_commands, installed_app_commands}) {
            for (auto& entry : part()) all.push_back(std::move(entry));
        }
        return all;
    }();
    return table;
}

}  // namespace quorvel::app
