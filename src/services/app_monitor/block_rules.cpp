#include "services/app_monitor/block_rule.h"

namespace quorvel::services {

// Each kind's maker, defined in the kind's own file; a new kind adds its line
// here and below.
std::unique_ptr<BlockRule> make_daily_limit_rule(const BlockRuleDeps& deps);
std::unique_ptr<BlockRule> make_schedule_rule(const BlockRuleDeps& deps);
std::unique_ptr<BlockRule> make_focus_rule(const BlockRuleDeps& deps);

std::vector<std::unique_ptr<BlockRule>> registered_block_rules(const BlockRuleDeps& deps) {
    std::vector<std::unique_ptr<BlockRule>> rules;
    // The limit first: when both close an app, its warning is the one shown.
    rules.push_back(make_daily_limit_rule(deps));
    rules.push_back(make_schedule_rule(deps));
    rules.push_back(make_focus_rule(deps));
    return rules;
}

}  // namespace quorvel::services
