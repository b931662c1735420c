// The statements the start-up checks of tracked apps run: which apps have a
// limit and recent usage, which programs were seen lately, which apps share a
// name, and deleting apps and barely visited sites.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/apps.h"
#include "db/sqlite.h"

namespace quorvel::db {

// A program seen in the foreground: its key and the name it was seen under.
struct RecentProgram {
    std::string bundle_id;
    std::string display_name;
};

// Every operation below expects the caller to hold the lock.

// n copies of "?" joined by ",".
std::string sql_placeholders(size_t n);

// Apps whose daily limit is set and positive, in table order.
Result<std::vector<App>> list_limited_apps(Connection& conn);
// Every app, by id.
Result<std::vector<App>> list_apps_by_id(Connection& conn);
// Whether the app has usage on or after `first_date` ("%Y-%m-%d").
Result<bool> has_usage_since(Connection& conn, int64_t app_id, std::string_view first_date);

// The 50 programs most recently seen on or after `first_date`, latest first.
// A row whose name cannot be read fails the whole list.
Result<std::vector<RecentProgram>> list_recent_programs(Connection& conn,
                                                        std::string_view first_date);
// The same programs' keys alone.
Result<std::vector<std::string>> list_recent_program_ids(Connection& conn,
                                                         std::string_view first_date);

// Whether an app other than `app_id` has this bundle_id.
Result<bool> bundle_id_taken_by_other_app(Connection& conn, std::string_view bundle_id,
                                          int64_t app_id);
Result<void> set_app_bundle_id(Connection& conn, int64_t app_id, std::string_view bundle_id);

// Other apps whose lower-cased name is `word` (ignoring case), leaving out
// those named like `own_name`; by id.
Result<std::vector<int64_t>> list_apps_named(Connection& conn, int64_t app_id,
                                             std::string_view word, std::string_view own_name);
// Other apps whose lower-cased name contains `word` or is it; by id.
Result<std::vector<int64_t>> list_apps_with_name_containing(Connection& conn, int64_t app_id,
                                                            std::string_view word);

// Deletes the site-time rows of every domain that is not blocked, has under 60 s
// in all and was last seen before `cutoff` ("%Y-%m-%d"); answers the rows deleted.
Result<int64_t> delete_low_usage_sites(Connection& conn, std::string_view cutoff);

// Deletes the apps (and, through the cascade, their usage rows); answers the count.
Result<int64_t> delete_apps_by_ids(Connection& conn, const std::vector<int64_t>& ids);

}  // namespace quorvel::db
