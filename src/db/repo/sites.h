// Blocked websites and site time: the repository operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/sites.h"
#include "db/sqlite.h"

namespace quorvel::db {

// Every blocked domain, ASCII letters compared without case. The caller holds the lock.
Result<std::vector<BlockedWebsite>> list_blocked_websites(Connection& conn);

// Stores the domain exactly as passed; a byte-exact duplicate keeps the first row
// and succeeds. The caller holds the lock.
Result<void> add_blocked_website(Connection& conn, std::string_view domain);

// Deletes the row whose domain equals the argument byte for byte; no match succeeds.
// The caller holds the lock.
Result<void> delete_blocked_website(Connection& conn, std::string_view domain);

// The id of a row whose domain equals the argument with ASCII case ignored, if any.
// The caller holds the lock.
Result<std::optional<int64_t>> find_blocked_website_id_any_case(Connection& conn,
                                                                std::string_view domain);

// A day's sites of at least 60 s, most seconds first, ties by domain. A limit of 0
// answers nothing, a negative one everything. The caller holds the lock.
Result<std::vector<SiteTime>> list_site_time_for_date(Connection& conn, std::string_view date,
                                                      int64_t limit);

// Per-domain sums of the day rows of at least 60 s from start to end, each dated
// end. The caller holds the lock.
Result<std::vector<SiteTime>> sum_site_time_range(Connection& conn, std::string_view start_date,
                                                  std::string_view end_date, int64_t limit);

// Per-domain figures from start to today whose total reaches 60 s; rows of any
// length count. The caller holds the lock.
Result<std::vector<SiteSummary>> site_summaries_between(Connection& conn, std::string_view today,
                                                        std::string_view start_date, int64_t limit);

// All seconds of a day, short rows included; 0 for a day without rows.
Result<int64_t> total_site_seconds_for_date(Connection& conn, std::string_view date);

// Adds seconds to a day's row for a domain, creating it, and stamps the row
// with `last_seen_at`. The caller holds the lock.
Result<void> add_site_time(Connection& conn, std::string_view date, std::string_view domain,
                           int64_t seconds, std::string_view last_seen_at);

// Deletes the blocked website with this id; no match succeeds. The caller holds the lock.
Result<void> delete_blocked_website_by_id(Connection& conn, int64_t id);

}  // namespace quorvel::db
