// What a read of the browsers' histories answers, with the JSON forms the page
// reads by key (every key always written, nothing null).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "db/records/field_table.h"

namespace quorvel::domain {

// One domain seen in a browser's history.
struct BrowserDomainVisit {
    std::string domain;         // registrable domain, without "www."
    uint32_t visit_count = 0;   // history rows (one per address) visited after the given time
    std::string last_visit_at;  // UTC "%Y-%m-%dT%H:%M:%SZ"
    std::string browser;        // label of the browser it was read from
    bool operator==(const BrowserDomainVisit&) const = default;
};

// One history database that could not be read.
struct HistoryReadError {
    std::string browser;
    std::string path;
    std::string reason;
    bool operator==(const HistoryReadError&) const = default;
};

struct BrowserVisits {
    std::vector<BrowserDomainVisit> visits;  // in the visit order
    std::vector<HistoryReadError> errors;
};

// The JSON forms, key by key in this order.
inline constexpr auto kBrowserDomainVisitFields = std::tuple{
    db::json_field("domain", &BrowserDomainVisit::domain),
    db::json_field("visit_count", &BrowserDomainVisit::visit_count),
    db::json_field("last_visit_at", &BrowserDomainVisit::last_visit_at),
    db::json_field("browser", &BrowserDomainVisit::browser),
};
inline constexpr auto kHistoryReadErrorFields = std::tuple{
    db::json_field("browser", &HistoryReadError::browser),
    db::json_field("path", &HistoryReadError::path),
    db::json_field("reason", &HistoryReadError::reason),
};
inline constexpr auto kBrowserVisitsFields = std::tuple{
    db::json_field("visits", &BrowserVisits::visits),
    db::json_field("errors", &BrowserVisits::errors),
};

inline Json to_json(const BrowserDomainVisit& visit) {
    return db::fields_json(visit, kBrowserDomainVisitFields);
}
inline Json to_json(const HistoryReadError& error) {
    return db::fields_json(error, kHistoryReadErrorFields);
}
inline Json to_json(const BrowserVisits& visits) {
    return db::fields_json(visits, kBrowserVisitsFields);
}

}  // namespace quorvel::domain
