// Runs the context rules once against the facts of the moment.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/records/context.h"
#include "db/sqlite.h"

namespace quorvel::app {

struct RuleContext {
    std::optional<std::string> current_app;  // exe_basename of the foreground program
    std::set<int64_t> active_schedule_ids;
    bool focus_active = false;
};

// Every active, not held-back rule whose condition holds performs its action, in
// list order; the first failing action ends the pass with its error. The caller
// holds the lock for the whole pass.
Result<std::vector<db::FiredRule>> apply_context_rules(db::Connection& conn,
                                                       const RuleContext& context);

// Builds the facts (foreground program from `foreground_exe_path`, the focus flag,
// the schedules live now) and runs one pass. The caller holds the lock.
Result<std::vector<db::FiredRule>> evaluate_context_rules(
    db::Connection& conn, const std::optional<std::string>& foreground_exe_path);

}  // namespace quorvel::app
