// Website suggestions: choosing the one site to offer for blocking, and the
// user's dismissals of earlier offers.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "db/database.h"
#include "db/records/sites.h"
#include "db/records/suggestions.h"
#include "domain/browser_history/visit_source.h"

namespace quorvel::app {

// Whether the domain is one of the built-in distracting sites, as a whole name.
bool is_distracting_domain(std::string_view domain);

// Whether a "forever" entry, or a "snooze" entry younger than a day, covers the domain.
bool is_suggestion_dismissed(const std::vector<db::DismissedSuggestion>& dismissed,
                             std::string_view domain, UtcTime now);

// The list without the entries of a lower-cased domain; the rest keep their order.
std::vector<db::DismissedSuggestion> remove_dismissals_for_domain(
    std::vector<db::DismissedSuggestion> dismissed, std::string_view lower_domain);

// Late night first (from 21:00 local, a site with an hour today), then high usage
// (20 visits or more), then high frequency (10 to 19). `blocked` holds lower-cased
// domains. Pure.
std::optional<db::WebsiteSuggestion> pick_website_suggestion(
    const std::vector<domain::BrowserDomainVisit>& visits,
    const std::vector<db::SiteTime>& today_sites, const std::set<std::string>& blocked,
    const std::vector<db::DismissedSuggestion>& dismissed, UtcTime now);

// Records a dismissal in place of the domain's earlier ones; answers the list's new
// length. `kind` must be exactly "snooze" or "forever". The caller holds the lock.
Result<uint64_t> record_dismissed_suggestion(db::Connection& conn, std::string_view domain,
                                             std::string_view kind);

// Command bodies; each takes the lock itself.

// Never fails: unreadable inputs count as empty, and the worst answer is none.
// Reads no history when suggestions are turned off, and none from an absent source;
// the history is read with the lock released.
std::optional<db::WebsiteSuggestion> get_website_suggestion(const db::DbHandle& db,
                                                            domain::VisitSource* visits);
Result<uint64_t> dismiss_website_suggestion(const db::DbHandle& db, std::string_view domain,
                                            std::string_view kind);

}  // namespace quorvel::app
