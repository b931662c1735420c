// Website suggestions: choosing the one site to offer for blocking, and the
// user's dismissals of earlier offers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "db/database.h"
#include "db/records/services.h"
#include "db/records/sites.h"
#include "db/records/suggestions.h"

namespace quorvel::db {

// Today's browser-history visits; read with the database lock released.
using TodayVisitsSource = std::function<BrowserVisits()>;

// Whether the domain is one of the built-in distracting sites, as a whole name.
bool is_distracting_domain(std::string_view domain);

// Whether a "forever" entry, or a "snooze" entry younger than a day, covers the domain.
bool is_suggestion_dismissed(const std::vector<DismissedSuggestion>& dismissed,
                             std::string_view domain, UtcTime now);

// The list without the entries of a lower-cased domain; the rest keep their order.
std::vector<DismissedSuggestion> remove_dismissals_for_domain(
    std::vector<DismissedSuggestion> dismissed, std::string_view lower_domain);

// Late night first (from 21:00 local, a site with an hour today), then high usage
// (20 visits or more), then high frequency (10 to 19). `blocked` holds lower-cased
// domains. Pure.
std::optional<WebsiteSuggestion> pick_website_suggestion(
    const std::vector<BrowserDomainVisit>& visits, const std::vector<SiteTime>& today_sites,
    const std::set<std::string>& blocked, const std::vector<DismissedSuggestion>& dismissed,
    UtcTime now);

// The stored dismissal list; empty when it is missing or cannot be read. The caller
// holds the lock.
std::vector<DismissedSuggestion> read_dismissed_suggestions(Connection& conn);

// Records a dismissal in place of the domain's earlier ones; answers the list's new
// length. `kind` must be exactly "snooze" or "forever". The caller holds the lock.
Result<uint64_t> record_dismissed_suggestion(Connection& conn, std::string_view domain,
                                             std::string_view kind);

// Command bodies; each takes the lock itself.

// Never fails: unreadable inputs count as empty, and the worst answer is none.
// Reads no history when suggestions are turned off.
std::optional<WebsiteSuggestion> get_website_suggestion(const DbHandle& db,
                                                        const TodayVisitsSource& today_visits);
Result<uint64_t> dismiss_website_suggestion(const DbHandle& db, std::string_view domain,
                                            std::string_view kind);

}  // namespace quorvel::db
