#include "db/records/sites.h"

namespace quorvel::db {

Json to_json(const BlockedWebsite& site) {
    Json out = Json::object();
    out["id"] = site.id;
    out["domain"] = site.domain;
    out["added_at"] = format_rfc3339(site.added_at, OffsetStyle::Zulu);
    return out;
}

Json to_json(const SiteTime& row) {
    Json out = Json::object();
    out["date"] = row.date;
    out["domain"] = row.domain;
    out["seconds"] = row.seconds;
    out["last_seen_at"] = row.last_seen_at;
    return out;
}

Json to_json(const SiteSummary& summary) {
    Json out = Json::object();
    out["domain"] = summary.domain;
    out["total_seconds"] = summary.total_seconds;
    out["today_seconds"] = summary.today_seconds;
    out["days_active"] = summary.days_active;
    out["last_date"] = summary.last_date;
    out["last_seen_at"] = summary.last_seen_at;
    return out;
}

}  // namespace quorvel::db
