// Daily-limit extensions as stored on an app: the minutes granted and the day
// they were granted for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

namespace quorvel::db {

struct StoredLimitExtra {
    int64_t minutes = 0;
    std::optional<std::string> date;  // "%Y-%m-%d", none before the first grant
};

// The app's stored extension; the minutes strictly as an integer. An unknown id
// fails with the no-row error. The caller holds the lock.
Result<StoredLimitExtra> read_limit_extra(Connection& conn, int64_t app_id);

// Stores the extension as passed. The caller holds the lock.
Result<void> write_limit_extra(Connection& conn, int64_t app_id, int64_t minutes,
                               std::string_view date);

}  // namespace quorvel::db
