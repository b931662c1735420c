// Blocked websites and per-site time: the rows and their JSON forms.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "common/time.h"

namespace quorvel::db {

// One row of blocked_websites.
struct BlockedWebsite {
    int64_t id = 0;
    std::string domain;  // as stored; unique byte for byte
    UtcTime added_at;
    bool operator==(const BlockedWebsite&) const = default;
};

// One row of site_time, or one domain's sum over a range of days.
struct SiteTime {
    std::string date;  // "%Y-%m-%d"; the range's last day for a sum
    std::string domain;
    int64_t seconds = 0;
    std::string last_seen_at;  // as stored; the greatest one for a sum
    bool operator==(const SiteTime&) const = default;
};

// One domain's figures over a window of days ending on a given "today".
struct SiteSummary {
    std::string domain;
    int64_t total_seconds = 0;
    int64_t today_seconds = 0;
    int64_t days_active = 0;
    std::string last_date;
    std::string last_seen_at;
    bool operator==(const SiteSummary&) const = default;
};

// added_at goes out in UTC with "Z"; the texts of the other records as stored.
Json to_json(const BlockedWebsite& site);
Json to_json(const SiteTime& row);
Json to_json(const SiteSummary& summary);

}  // namespace quorvel::db
