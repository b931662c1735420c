/*
 * Decides, for each kind of warning, whether a line goes out now; one mutex guards the map, so
 * threads share the counts.
 */
#include "services/block_page_server/log_throttle.h"

#include <fmt/format.h>

namespace quorvel::services {

std::optional<std::string> LogThrottle::line(std::string_view kind, std::string_view message,
                                             TimePoint now) {
    std::lock_guard lock(mu_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        kinds_.emplace(std::string(kind), Kind{now, 0});
        return std::string(message);
    }
    Kind& seen = it->second;
    // With a 60 s interval: the first line at 0 s goes out, three at 10–50 s are held, and one at
    // 70 s goes out as "(and 3 more...)" and starts a new interval.
    if (now - seen.logged_at < interval_) {
        ++seen.held_back;
        return std::nullopt;
    }
    uint64_t held_back = seen.held_back;
    seen = Kind{now, 0};
    if (held_back == 0) return std::string(message);
    return fmt::format("{} (and {} more like it since this was last logged)", message, held_back);
}

}  // namespace quorvel::services
