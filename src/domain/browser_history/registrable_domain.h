// The site a visited address belongs to, as the history figures group it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::domain {

// The registrable domain of an http or https URL: the last two labels of the
// host, or three below a known two-label suffix (co.uk); "www." dropped once.
// An IP address stays whole. None for other schemes and single-label hosts.
std::optional<std::string> registrable_domain(std::string_view url);

}  // namespace quorvel::domain
