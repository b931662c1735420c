// Blocked websites, site time and website suggestions.
#include "app/commands/tables.h"
#include "db/repo/sites.h"
#include "db/repo/suggestions.h"

namespace quorvel::app {

namespace {

std::optional<db::WebsiteSuggestion> get_website_suggestion(CommandEnv& env) {
    return db::get_website_suggestion(env.state.db, [&env]() -> db::BrowserVisits {
        return env.today_website_visits ? env.today_website_visits() : db::BrowserVisits{};
    });
}

}  // namespace

std::vector<CommandEntry> site_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&db::list_blocked_websites>("list_blocked_websites", {}));
    t.push_back(command<&db::add_blocked_website_locked>("add_blocked_website", {"domain"}));
    t.push_back(command<&db::get_today_sites_by_time>("get_today_sites_by_time", {"limit"}));
    t.push_back(command<&db::get_recent_sites_by_time>("get_recent_sites_by_time",
                                                       {"todayYmd", "startYmd", "limit"}));
    t.push_back(command<&db::total_site_seconds_today>("total_site_seconds_today", {}));
    t.push_back(
        command<&db::read_sites_by_time_last_n_days>("read_sites_by_time_last_n_days", {"nDays"}));
    t.push_back(command<&get_website_suggestion>("get_website_suggestion", {}));
    t.push_back(
        command<&db::dismiss_website_suggestion>("dismiss_website_suggestion", {"domain", "kind"}));
    return t;
}

}  // namespace quorvel::app
