// What the block rules closed today, kept in a table of its own so that a
// restart of the program still closes a program again at once instead of
// warning afresh. Every operation expects the caller to hold the lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/database.h"

namespace quorvel::db {

// The latest close of an app by one rule: which kind of rule and which of its
// sources, the local day, and the run of the rule it belongs to.
struct LimitClose {
    int64_t app_id = 0;
    std::string kind;
    int64_t source = 0;
    std::string date;
    int64_t run = 0;
    bool operator==(const LimitClose&) const = default;
};

// Stores the close in place of the app's earlier one by the same rule.
Result<void> record_limit_close(Connection& conn, const LimitClose& close);
// Forgets the close while it is still exactly this one: a newer close of the
// same app by the same rule stays.
Result<void> forget_limit_close(Connection& conn, const LimitClose& close);
// The closes of `date`, in key order; those of any other day are deleted.
Result<std::vector<LimitClose>> limit_closes_of_day(Connection& conn, std::string_view date);

}  // namespace quorvel::db
