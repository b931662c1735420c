/*
 * Writes one credit of site seconds under the database lock and logs the outcome instead of
 * returning it, so callers cannot react to a failure.
 */
#include "services/address_bar_reader/site_time.h"

#include "common/clock.h"
#include "common/log.h"
#include "db/repo/sites.h"

namespace quorvel::services {

void add_site_time(const db::DbHandle& db, std::string_view domain, int64_t seconds,
                   std::string_view date) {
    if (seconds <= 0 || domain.empty()) return;
    // The stamp is taken before the lock, so it records when the call was made, not when the lock
    // was obtained.
    std::string last_seen_at = now_rfc3339();
    auto written = [&] {
        auto guard = db->lock();
        return db::add_site_time(*guard, date, domain, seconds, last_seen_at);
    }();
    auto logger = log::get("address_bar_reader");
    if (written) {
        logger->debug("site_time: +{}s to {}", seconds, domain);
    } else {
        logger->warn("site_time write failed for {}: {}", domain, written.error().display());
    }
}

}  // namespace quorvel::services
