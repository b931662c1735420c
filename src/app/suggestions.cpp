/*
 * Chooses at most one distracting site to offer for blocking, and keeps the user's dismissals of
 * earlier offers. get_website_suggestion reads the on/off setting under the lock and reads today's
 * browser visits with the lock released. It then reads today's site times, the blocked domains and
 * the dismissals under the lock and hands them all to the pure pick_website_suggestion. Domains
 * are compared lower-cased throughout. Dismissals are stored lower-cased, and a new one replaces
 * the domain's earlier entries.
 */
#include "app/suggestions.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/text.h"
#include "db/repo/settings.h"
#include "db/repo/sites.h"
#include "db/repo/suggestions.h"

namespace quorvel::app {

namespace {

// The only sites ever suggested.
constexpr std::array<std::string_view, 18> kDistractingDomains = {
    // social networks and discussion sites
    "facebook.com",
    "instagram.com",
    "quora.com",
    "x.com",
    "reddit.com",
    "tiktok.com",
    "pinterest.com",
    "tumblr.com",
    // video sharing
    "youtube.com",
    "vimeo.com",
    // video streaming
    "netflix.com",
    "hulu.com",
    "disneyplus.com",
    // live streaming
    "twitch.tv",
    // games, one of them a store on a subdomain
    "roblox.com",
    "store.steampowered.com",
    // technology forum on a subdomain
    "news.ycombinator.com",
    // online shop
    "amazon.com",
};

// The visit bands split merged counts: 25 visits is high usage, 12 is high frequency, and 9 is
// neither.
constexpr int kLateNightHour = 21;
constexpr int64_t kLateNightMinSeconds = 3600;
constexpr uint32_t kHighUsageVisits = 20;
constexpr uint32_t kHighFrequencyVisits = 10;
// A snooze hides a domain for one day. kTodaySitesLimit caps the site-time rows read for the
// late-night check, so a site not among those rows is never a late-night pick.
constexpr int64_t kSnoozeSeconds = 86400;
constexpr int64_t kTodaySitesLimit = 50;

// `blocked` is already lower-cased, so the domain is lowered before the lookup;
// is_suggestion_dismissed lowers both sides itself.
bool is_candidate(std::string_view domain, const std::set<std::string>& blocked,
                  const std::vector<db::DismissedSuggestion>& dismissed, UtcTime now) {
    return is_distracting_domain(domain) && !blocked.contains(to_lower_unicode(domain)) &&
           !is_suggestion_dismissed(dismissed, domain, now);
}

// A time that cannot be converted to local time is never late night.
bool is_late_night(UtcTime now) {
    auto local = to_local(now);
    return local && local->hour >= kLateNightHour;
}

std::optional<db::WebsiteSuggestion> pick_late_night(
    const std::vector<db::SiteTime>& today_sites, const std::set<std::string>& blocked,
    const std::vector<db::DismissedSuggestion>& dismissed, UtcTime now) {
    // Keeps the site with the most seconds today; on equal seconds the one listed first stays,
    // since only a strictly larger time replaces it.
    const db::SiteTime* best = nullptr;
    for (const auto& site : today_sites) {
        if (site.seconds < kLateNightMinSeconds) continue;
        if (!is_candidate(site.domain, blocked, dismissed, now)) continue;
        if (best == nullptr || site.seconds > best->seconds) best = &site;
    }
    if (best == nullptr) return std::nullopt;
    // A late-night suggestion carries no visit count and no browsers.
    return db::WebsiteSuggestion{
        best->domain, 0, best->last_seen_at, {}, std::string(db::kSuggestionLateNight)};
}

// One entry per lower-cased domain, spelled and labelled as its first visit.
std::vector<domain::BrowserDomainVisit> merge_visits(
    const std::vector<domain::BrowserDomainVisit>& visits) {
    std::vector<domain::BrowserDomainVisit> merged;
    std::unordered_map<std::string, size_t> index_of;
    for (const auto& visit : visits) {
        auto [it, inserted] = index_of.try_emplace(to_lower_unicode(visit.domain), merged.size());
        if (inserted) merged.push_back({visit.domain, 0, visit.last_visit_at, visit.browser});
        auto& entry = merged[it->second];
        // Summed in 64 bits and clamped, so two counts near the uint32 maximum stay at the maximum
        // instead of wrapping.
        uint64_t sum = uint64_t{entry.visit_count} + visit.visit_count;
        entry.visit_count =
            static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
        if (visit.last_visit_at > entry.last_visit_at) entry.last_visit_at = visit.last_visit_at;
    }
    // Most visits first, ties broken by domain text. Both band loops in pick_website_suggestion
    // rely on this descending order to stop early with break.
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
        if (a.visit_count != b.visit_count) return a.visit_count > b.visit_count;
        return a.domain < b.domain;
    });
    return merged;
}

db::WebsiteSuggestion from_visit(const domain::BrowserDomainVisit& entry, std::string_view kind) {
    return {
        entry.domain, entry.visit_count, entry.last_visit_at, {entry.browser}, std::string(kind)};
}

// Absent, "1" or "true" turn suggestions on, and so does a failed read.
bool suggestions_enabled(const Result<std::optional<std::string>>& setting) {
    // A failed read (!setting) and an absent value (!*setting) both leave suggestions on. Any
    // other text, for example "0" or "True", turns them off.
    if (!setting || !*setting) return true;
    return **setting == "1" || **setting == "true";
}

}  // namespace

bool is_distracting_domain(std::string_view domain) {
    std::string lower = to_lower_unicode(domain);
    return std::any_of(
        kDistractingDomains.begin(), kDistractingDomains.end(),
        [&](std::string_view entry) { return equals_ignore_ascii_case(lower, entry); });
}

bool is_suggestion_dismissed(const std::vector<db::DismissedSuggestion>& dismissed,
                             std::string_view domain, UtcTime now) {
    std::string key = to_lower_unicode(domain);
    for (const auto& entry : dismissed) {
        // The first forever or snooze entry for the domain decides the answer; later entries for
        // it are never looked at.
        if (to_lower_unicode(entry.domain) != key) continue;
        if (entry.kind == db::kDismissForever) return true;
        if (entry.kind != db::kDismissSnooze) continue;
        auto stamp = parse_rfc3339(entry.dismissed_at);
        // A snooze stamp that does not parse counts as not dismissed.
        if (!stamp) return false;
        // now - stamp < one day, to the nanosecond; a stamp in the future counts.
        int64_t seconds = now.seconds - stamp->seconds;
        // Borrows a second when the nanoseconds run backwards. A stamp at 100.9 s and now at
        // 86500.2 s give 86400 − 1 = 86399, so the domain is still snoozed.
        if (now.nanos < stamp->nanos) --seconds;
        return seconds < kSnoozeSeconds;
    }
    return false;
}

std::vector<db::DismissedSuggestion> remove_dismissals_for_domain(
    std::vector<db::DismissedSuggestion> dismissed, std::string_view lower_domain) {
    std::erase_if(dismissed, [&](const db::DismissedSuggestion& entry) {
        // `lower_domain` must already be lower-cased; each entry's domain is lowered before the
        // comparison.
        return to_lower_unicode(entry.domain) == lower_domain;
    });
    return dismissed;
}

std::optional<db::WebsiteSuggestion> pick_website_suggestion(
    const std::vector<domain::BrowserDomainVisit>& visits,
    const std::vector<db::SiteTime>& today_sites, const std::set<std::string>& blocked,
    const std::vector<db::DismissedSuggestion>& dismissed, UtcTime now) {
    // Outside late night, or when no site qualifies for it, the visit bands are tried.
    if (is_late_night(now)) {
        if (auto late = pick_late_night(today_sites, blocked, dismissed, now)) return late;
    }

    std::vector<domain::BrowserDomainVisit> merged = merge_visits(visits);
    for (const auto& entry : merged) {
        // `merged` is sorted by count, highest first, so the first count under 20 ends the
        // high-usage band.
        if (entry.visit_count < kHighUsageVisits) break;
        if (is_candidate(entry.domain, blocked, dismissed, now)) {
            return from_visit(entry, db::kSuggestionHighUsage);
        }
    }
    for (const auto& entry : merged) {
        // Skips the high-usage entries already passed over, so a blocked 30-visit site is not
        // offered as high frequency instead.
        if (entry.visit_count >= kHighUsageVisits) continue;
        if (entry.visit_count < kHighFrequencyVisits) break;
        if (is_candidate(entry.domain, blocked, dismissed, now)) {
            return from_visit(entry, db::kSuggestionHighFrequency);
        }
    }
    return std::nullopt;
}

Result<uint64_t> record_dismissed_suggestion(db::Connection& conn, std::string_view domain,
                                             std::string_view kind) {
    // The kind is checked before anything is read or written, so a bad kind leaves the stored list
    // untouched.
    if (kind != db::kDismissSnooze && kind != db::kDismissForever) {
        return AppError::invalid(fmt::format("kind must be snooze or forever, got {}", kind));
    }
    std::vector<db::DismissedSuggestion> list = db::read_dismissed_suggestions(conn);
    std::string key = to_lower_unicode(domain);
    std::string stamp = now_rfc3339();
    list = remove_dismissals_for_domain(std::move(list), key);
    // Stored under the lower-cased key, stamped with the time of this call.
    list.push_back({key, stamp, std::string(kind)});

    QV_CHECK(db::write_dismissed_suggestions(conn, list));
    // Answers the whole list's length after the write, not the number of entries for this domain.
    return static_cast<uint64_t>(list.size());
}

std::optional<db::WebsiteSuggestion> get_website_suggestion(const db::DbHandle& db,
                                                            domain::VisitSource* visits) {
    {
        auto guard = db->lock();
        // The setting is read under a short lock that is released before the slow history read
        // below.
        if (!suggestions_enabled(db::read_setting(*guard, db::kSettingAutoSuggestEnabled))) {
            return std::nullopt;
        }
    }

    // Copying and reading the browsers' histories is slow: not under the lock.
    std::vector<domain::BrowserDomainVisit> today_visits;
    // With no visit source, only the late-night check has anything to work with.
    if (visits != nullptr) today_visits = visits->today().visits;
    std::string today = today_ymd();

    auto guard = db->lock();
    // A failed site-time read counts as no sites today, and a failed blocked-list read counts as
    // nothing blocked.
    std::vector<db::SiteTime> sites = db::list_site_time_for_date(*guard, today, kTodaySitesLimit)
                                          .value_or(std::vector<db::SiteTime>{});
    std::set<std::string> blocked;
    if (auto rows = db::list_blocked_websites(*guard)) {
        for (const auto& row : *rows) blocked.insert(to_lower_unicode(row.domain));
    }
    std::vector<db::DismissedSuggestion> dismissed = db::read_dismissed_suggestions(*guard);
    return pick_website_suggestion(today_visits, sites, blocked, dismissed, now_utc());
}

Result<uint64_t> dismiss_website_suggestion(const db::DbHandle& db, std::string_view domain,
                                            std::string_view kind) {
    auto guard = db->lock();
    return record_dismissed_suggestion(*guard, domain, kind);
}

}  // namespace quorvel::app
