// Tracked-app maintenance at start-up: re-pointing apps whose executable moved,
// finding apps whose executable is gone, and deleting apps by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/database.h"
#include "platform/file_probe.h"

namespace quorvel::db {

// What the heal pass did with one app.
struct HealOutcome {
    int64_t app_id = 0;
    std::string display_name;
    std::string bundle_id;  // before the pass
    std::string kind;       // "already_good", "healed", "duplicate" or "not_found"
    std::optional<std::string> new_bundle_id;  // "healed" only
    std::vector<int64_t> duplicate_ids;        // "duplicate" only
    bool operator==(const HealOutcome&) const = default;
};

// An app whose executable file is gone.
struct StaleApp {
    int64_t id = 0;
    std::string display_name;
    std::string bundle_id;
    std::optional<int64_t> daily_limit_minutes;
    bool operator==(const StaleApp&) const = default;
};

// Days without counted usage after which an app with a limit is looked at again.
inline constexpr int64_t kHealCutoffDays = 30;

// n copies of "?" joined by ",".
std::string sql_placeholders(size_t n);

// For each app with a positive limit and no usage since the cutoff, re-points it
// to a program seen since then (same folder, or a file stem equal to its name),
// else reports apps with a similar name. The caller holds the lock.
Result<std::vector<HealOutcome>> heal_tracked_apps(Connection& conn);

// Apps whose bundle_id is a path the probe definitely cannot find. A path that
// cannot be checked (no access, an absent drive or share) keeps its app.
Result<std::vector<StaleApp>> find_stale_apps(Connection& conn, platform::FileProbe& probe);

// Deletes the site-time rows of every domain that is not blocked, has under 60 s
// in all and was last seen before `cutoff` ("%Y-%m-%d"); answers the rows deleted.
Result<int64_t> delete_low_usage_sites(Connection& conn, std::string_view cutoff);

// Deletes the apps (and, through the cascade, their usage rows); answers the count.
Result<int64_t> delete_apps_by_ids(Connection& conn, const std::vector<int64_t>& ids);

}  // namespace quorvel::db
