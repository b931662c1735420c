// The user's dismissals of website suggestions, kept as one JSON list in the
// settings table.
#pragma once

#include <vector>

#include "common/result.h"
#include "db/records/suggestions.h"
#include "db/sqlite.h"

namespace quorvel::db {

// The stored dismissal list; empty when it is missing or cannot be read. The caller
// holds the lock.
std::vector<DismissedSuggestion> read_dismissed_suggestions(Connection& conn);

// Replaces the stored list. The caller holds the lock.
Result<void> write_dismissed_suggestions(Connection& conn,
                                         const std::vector<DismissedSuggestion>& list);

}  // namespace quorvel::db
