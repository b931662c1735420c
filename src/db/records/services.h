// Records the background services build that are not database rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::db {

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

}  // namespace quorvel::db
