// Runs the context rules once against the facts of the moment.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "common/time.h"
#include "db/records/field_table.h"
#include "db/records/schedules.h"
#include "db/sqlite.h"

namespace quorvel::db {

struct RuleContext {
    std::optional<std::string> current_app;  // exe_basename of the foreground program
    std::set<int64_t> active_schedule_ids;
    bool focus_active = false;
};

struct FiredRule {
    int64_t rule_id = 0;
    std::string rule_name;
    std::string action_type;
    std::optional<std::string> target;
    bool operator==(const FiredRule&) const = default;
};
inline constexpr auto kFiredRuleFields = std::tuple{
    json_field("rule_id", &FiredRule::rule_id),
    json_field("rule_name", &FiredRule::rule_name),
    json_field("action_type", &FiredRule::action_type),
    json_field("target", &FiredRule::target),
};
Json to_json(const FiredRule& rule);

// Every active, not held-back rule whose condition holds performs its action, in
// list order; the first failing action ends the pass with its error. The caller
// holds the lock for the whole pass.
Result<std::vector<FiredRule>> apply_context_rules(Connection& conn, const RuleContext& context);

// Builds the facts (foreground program from `foreground_exe_path`, the focus flag,
// the schedules live now) and runs one pass. The caller holds the lock.
Result<std::vector<FiredRule>> evaluate_context_rules(
    Connection& conn, const std::optional<std::string>& foreground_exe_path);

}  // namespace quorvel::db
