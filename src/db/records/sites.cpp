/*
 * Reads blocked websites, site-time rows and site summaries from query rows and writes them as
 * JSON. Each record's reader and writer take the same field table from the header, so a field
 * added there changes both directions.
 */
#include "db/records/sites.h"

namespace quorvel::db {

Result<BlockedWebsite> blocked_website_from_row(const Row& row) {
    return read_fields<BlockedWebsite>(row, kBlockedWebsiteFields);
}

Result<SiteTime> site_time_from_row(const Row& row) {
    return read_fields<SiteTime>(row, kSiteTimeFields);
}

Result<SiteSummary> site_summary_from_row(const Row& row) {
    return read_fields<SiteSummary>(row, kSiteSummaryFields);
}

Json to_json(const BlockedWebsite& site) {
    return fields_json(site, kBlockedWebsiteFields);
}

Json to_json(const SiteTime& row) {
    return fields_json(row, kSiteTimeFields);
}

Json to_json(const SiteSummary& summary) {
    return fields_json(summary, kSiteSummaryFields);
}

}  // namespace quorvel::db
