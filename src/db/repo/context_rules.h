// Context rules: the repository operations over context_rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/context.h"
#include "db/sqlite.h"

namespace quorvel::db {

// Every rule, oldest created_at first; one row that cannot be mapped fails the
// whole list. The caller holds the lock (this is also the body of the command
// list_context_rules, run under the dispatcher's hold).
Result<std::vector<ContextRule>> list_context_rules(Connection& conn);

// The rule with this id; no row fails with "Query returned no rows". The caller
// holds the lock.
Result<ContextRule> get_context_rule(Connection& conn, int64_t id);

// The values a caller gives when inserting or updating a rule.
struct ContextRuleFields {
    std::string name;
    bool is_active = true;
    ContextCondition condition;
    ContextAction action;
};

// Stores a new rule created now, and answers it as read back. The caller holds the lock.
Result<ContextRule> insert_context_rule(Connection& conn, const ContextRuleFields& fields);

// Rewrites name, switch, condition and action; created_at and last_applied_at stay.
// An id without a row fails with NotFound. The caller holds the lock.
Result<ContextRule> update_context_rule(Connection& conn, int64_t id,
                                        const ContextRuleFields& fields);

// Marks the rule as fired now; an id without a row is no error. The caller holds the lock.
Result<void> touch_context_rule(Connection& conn, int64_t id);

// Deletes the context rule with this id; no match succeeds. The caller holds the lock.
Result<void> delete_context_rule(Connection& conn, int64_t id);

}  // namespace quorvel::db
