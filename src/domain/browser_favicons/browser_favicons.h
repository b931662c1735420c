// Website icons. Nothing is fetched: asking a site for its icon would tell it
// what the user visits, so every lookup answers "no icon" and the page draws
// its own tile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "domain/browser_favicons/favicon_result.h"

namespace quorvel::domain {

// Always none; logs whether the domain was refused or simply not fetched.
std::optional<std::string> fetch_favicon_for_domain(std::string_view domain);

// One empty row per domain, in order.
std::vector<FaviconResult> lookup_favicons(const std::vector<std::string>& domains);

}  // namespace quorvel::domain
