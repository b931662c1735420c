// When timed blocks and temporary unblocks end, kept in the settings table so
// that they outlive a quit: a timed block remembers the row it created, an
// unblock the domain it keeps out of the hosts file. Every operation expects
// the caller to hold the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/database.h"

namespace quorvel::db {

// The settings key that holds them, as a JSON object.
inline constexpr std::string_view kSettingBlocklistTimers = "quorvel:blocklist_timers";

// A domain's timers, in Unix seconds: `blocked_until` when a timed block
// created the stored row `id` and removes it then; `unblocked_until` while a
// temporary unblock keeps the domain out of the hosts file. `id` is 0 when the
// domain is not stored. A `locked` timed block can't be lifted before it ends.
struct BlockTimers {
    int64_t id = 0;
    std::string domain;
    std::optional<int64_t> blocked_until;
    std::optional<int64_t> unblocked_until;
    bool locked = false;
};

// The stored row of exactly this domain with its timers, if stored.
Result<std::optional<BlockTimers>> find_block_timers(Connection& conn, std::string_view domain);
// Every domain with a timer, by domain. Timed blocks whose row is gone (the
// user removed it) are forgotten here.
Result<std::vector<BlockTimers>> list_block_timers(Connection& conn);
// Sets (or clears) when the timed block that created row `id` ends, and
// whether it is locked until then.
Result<void> set_blocked_until(Connection& conn, int64_t id, std::optional<int64_t> until,
                               bool locked = false);
// Deletes row `id` while its timed block still ends at `until`, in one
// transaction with its timer; answers whether it did.
Result<bool> delete_timed_block(Connection& conn, int64_t id, int64_t until);
// Records when the temporary unblock of exactly this domain ends.
Result<void> set_unblocked_until(Connection& conn, std::string_view domain, int64_t until);
// Forgets the domain's unblock when it ends no later than `until`, so a later
// unblock of it keeps its own end.
Result<void> clear_unblocked_until(Connection& conn, std::string_view domain, int64_t until);

}  // namespace quorvel::db
