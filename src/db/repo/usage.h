// Usage accounting: foreground seconds per program and day, seconds per tracked
// app and day, the usage tick and the record of visited days.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/usage.h"
#include "db/sqlite.h"

namespace quorvel::db {

// Keeps the first visit of the day. The caller holds the lock.
Result<void> insert_visit(Connection& conn, std::string_view date);

// Adds seconds to a program's day row in one transaction; fewer than 1 second
// does nothing. The longer name (in bytes) is kept. The caller holds the lock.
Result<void> add_foreground_seconds(Connection& conn, std::string_view bundle_id,
                                    std::string_view display_name, std::string_view date,
                                    int64_t seconds);

// Adds seconds to a tracked app's day row in one transaction; an id that is not
// in apps fails and writes nothing. The caller holds the lock.
Result<void> add_usage_seconds(Connection& conn, int64_t app_id, std::string_view date,
                               int64_t seconds);

// Makes a tracked app's day row hold at least `seconds`: creates it, or raises
// a smaller stored value; a larger one stays. True when the row was created or
// changed. Opens no transaction of its own, so a caller can run many in one.
// The caller holds the lock.
Result<bool> raise_usage_seconds(Connection& conn, int64_t app_id, std::string_view date,
                                 int64_t seconds);

// Every readable row of foreground_usage (text repaired, a row that cannot be
// read left out), by ascending date. The caller holds the lock.
Result<std::vector<ForegroundUsage>> list_foreground_usage(Connection& conn);
// The same, for one day ("%Y-%m-%d").
Result<std::vector<ForegroundUsage>> list_foreground_usage_for_date(Connection& conn,
                                                                    std::string_view date);

// The app's seconds on the day; 0 without a row.
Result<int64_t> tracked_seconds_for_date(Connection& conn, int64_t app_id, std::string_view date);

// The day's total and the current program's seconds, read under one hold.
Result<UsageTick> build_usage_tick(Connection& conn, std::string_view date,
                                   const std::optional<std::string>& current_key,
                                   const std::optional<std::string>& current_name);

}  // namespace quorvel::db
