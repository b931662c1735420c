// Crediting seconds of a site to a local day.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/database.h"

namespace quorvel::services {

// Adds `seconds` to the domain's row of `date` (created when missing) and
// stamps it with the current UTC instant. Nothing happens for 0 seconds or
// fewer or an empty domain; a failed write is logged and the seconds are lost.
void add_site_time(const db::DbHandle& db, std::string_view domain, int64_t seconds,
                   std::string_view date);

}  // namespace quorvel::services
