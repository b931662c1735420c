// Blocked websites and per-site time: the rows and their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/time.h"
#include "db/records/field_table.h"

namespace quorvel::db {

// One row of blocked_websites; added_at is stored as RFC 3339 with any offset, held in UTC.
struct BlockedWebsite {
    int64_t id = 0;
    std::string domain;  // as stored; unique byte for byte
    UtcTime added_at;
    // While a temporary unblock keeps the domain out of the hosts file: when it
    // ends, in Unix seconds. Not stored in the row; the command fills it in.
    std::optional<int64_t> unblocked_until;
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
inline constexpr auto kBlockedWebsiteFields = std::tuple{
    field("id", &BlockedWebsite::id),
    field("domain", &BlockedWebsite::domain),
    field("added_at", &BlockedWebsite::added_at),
    json_field("unblocked_until", &BlockedWebsite::unblocked_until),
};

inline constexpr auto kSiteTimeFields = std::tuple{
    field("date", &SiteTime::date),
    field("domain", &SiteTime::domain),
    field("seconds", &SiteTime::seconds),
    field("last_seen_at", &SiteTime::last_seen_at),
};

// Read from sums over site_time, whose SQL names each figure.
inline constexpr auto kSiteSummaryFields = std::tuple{
    field("domain", &SiteSummary::domain),
    field("total_seconds", &SiteSummary::total_seconds),
    field("today_seconds", &SiteSummary::today_seconds),
    field("days_active", &SiteSummary::days_active),
    field("last_date", &SiteSummary::last_date),
    field("last_seen_at", &SiteSummary::last_seen_at),
};

// Each maps a row of its table's columns, in table order.
Result<BlockedWebsite> blocked_website_from_row(const Row& row);
Result<SiteTime> site_time_from_row(const Row& row);
Result<SiteSummary> site_summary_from_row(const Row& row);

Json to_json(const BlockedWebsite& site);
Json to_json(const SiteTime& row);
Json to_json(const SiteSummary& summary);

}  // namespace quorvel::db
