// Blocked websites, site time and website suggestions.
#include "app/commands/site_commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/commands/tables.h"
#include "app/reports.h"
#include "app/services.h"
#include "app/suggestions.h"
#include "common/clock.h"
#include "common/domain.h"
#include "common/text.h"
#include "db/repo/sites.h"
#include "domain/focus_block/focus_block.h"
#include "domain/website_blocker/website_blocker.h"

namespace quorvel::app {

namespace {

// Shown after an unusable domain, as the form to follow.
constexpr std::string_view kExampleDomain = "example.com";

std::optional<db::WebsiteSuggestion> get_website_suggestion_command(CommandEnv& env) {
    return get_website_suggestion(env.state.db, env.services.visits.get());
}

Result<domain::WebsiteBlocker*> website_blocker(CommandEnv& env) {
    if (!env.services.website_blocker) return AppError::internal("website blocker is not running");
    return env.services.website_blocker.get();
}

// A list that leaves out a site whose timed block is locked would lift it.
Result<void> apply_website_blocklist(CommandEnv& env, std::vector<std::string> domains) {
    QV_TRY(auto* blocker, website_blocker(env));
    int64_t now = unix_now_ms();
    QV_TRY(auto locks, [&] {
        auto guard = env.state.db->lock();
        return domain::read_site_locks(*guard);
    }());
    for (const auto& timers : locks.timers) {
        auto lock = domain::timed_site_lock(locks, timers.domain, now);
        if (!lock) continue;
        const std::string site = bare_site(timers.domain);
        bool kept = std::any_of(domains.begin(), domains.end(),
                                [&](const std::string& d) { return bare_site(d) == site; });
        if (!kept) return domain::site_locked_error(site, lock->until_ms, "unblocked", now);
    }
    return blocker->apply_website_blocklist(domains);
}

// The hosts file from the list as stored now, read under the same ordering as
// the write: a page's copy of the list may be stale.
Result<void> apply_stored_blocklist(CommandEnv& env) {
    QV_TRY(auto domains, domain::stored_blocklist(env.state.db));
    return apply_website_blocklist(env, std::move(domains));
}

// The stored rows, each with the end of the temporary unblock in force for it.
Result<std::vector<db::BlockedWebsite>> list_blocked_websites_command(CommandEnv& env) {
    QV_TRY(auto rows, [&] {
        auto guard = env.state.db->lock();
        return db::list_blocked_websites(*guard);
    }());
    // Matched byte for byte, as the hosts file leaves a domain out: a row
    // shows as unblocked only while the file really lacks it.
    auto unblocked = env.services.temporary_unblocks.in_force(unix_seconds_now());
    for (auto& row : rows) {
        for (const auto& [domain, until] : unblocked) {
            if (domain == row.domain) row.unblocked_until = static_cast<int64_t>(until);
        }
    }
    return rows;
}

// Adds through the command layer's own checks.
Result<void> add_blocked_website_command(CommandEnv& env, std::string domain) {
    return add_blocked_website(env.state.db, domain);
}

Result<void> block_blocked_site_temporarily(CommandEnv& env, std::string site, int64_t minutes,
                                            std::optional<bool> locked) {
    QV_TRY(auto* blocker, website_blocker(env));
    // A second block of a locked site may lengthen its lock, never shorten or lift it.
    int64_t now = unix_now_ms();
    QV_TRY(auto locks, [&] {
        auto guard = env.state.db->lock();
        return domain::read_site_locks(*guard);
    }());
    if (auto lock = domain::timed_site_lock(locks, site, now)) {
        bool timed = minutes >= 1 && minutes <= domain::kMaxTimedBlockMinutes;
        // The end is reckoned only for a timed block: any other count of minutes is permanent.
        if (!locked.value_or(false) || !timed ||
            (unix_now() + minutes * 60) * 1000 < lock->until_ms) {
            return AppError::permission_denied(fmt::format(
                "{} is locked until {}. Its block can be made longer, not shorter or unlocked.",
                bare_site(site), domain::lock_end_text(lock->until_ms, now)));
        }
    }
    // Callers written before blocks could be locked send no `locked`.
    return blocker->block_temporarily(site, minutes, locked.value_or(false));
}

Result<void> unblock_blocked_site_temporarily(CommandEnv& env, std::string site, int64_t minutes) {
    QV_CHECK(domain::check_site_not_locked(env.state.db, site, "unblocked", unix_now_ms()));
    QV_TRY(auto* blocker, website_blocker(env));
    QV_CHECK(blocker->unblock_temporarily(site, minutes));
    return {};
}

}  // namespace

Result<void> delete_blocked_website(CommandEnv& env, int64_t id) {
    // One hold: the lock is read and the row deleted with nothing between.
    auto guard = env.state.db->lock();
    QV_TRY(auto rows, db::list_blocked_websites(*guard));
    for (const auto& row : rows) {
        if (row.id != id) continue;
        QV_CHECK(domain::check_site_not_locked(*guard, row.domain, "removed", unix_now_ms()));
    }
    return db::delete_blocked_website_by_id(*guard, id);
}

Result<void> add_blocked_website(const db::DbHandle& db, std::string_view domain) {
    auto normal = normalize_domain(domain);
    if (!normal) {
        return AppError::invalid(fmt::format("\"{}\" is not a valid domain — use something like {}",
                                             trim_unicode(domain), kExampleDomain));
    }
    auto guard = db->lock();
    return db::add_blocked_website(*guard, *normal);
}

std::vector<CommandEntry> site_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&list_blocked_websites_command>("list_blocked_websites", {}));
    t.push_back(command<&add_blocked_website_command>("add_blocked_website", {"domain"}));
    t.push_back(command<&get_today_sites_by_time>("get_today_sites_by_time", {"limit"}));
    t.push_back(command<&db::site_summaries_between>("get_recent_sites_by_time",
                                                     {"todayYmd", "startYmd", "limit"}));
    t.push_back(command<&total_site_seconds_today>("total_site_seconds_today", {}));
    t.push_back(
        command<&read_sites_by_time_last_n_days>("read_sites_by_time_last_n_days", {"nDays"}));
    // Browser histories are read, and the hosts file written, off the event loop.
    t.push_back(
        command<&get_website_suggestion_command>("get_website_suggestion", {}, Runs::Worker));
    t.push_back(
        command<&apply_website_blocklist>("apply_website_blocklist", {"domains"}, Runs::Ordered));
    t.push_back(command<&apply_stored_blocklist>("apply_stored_blocklist", {}, Runs::Ordered));
    t.push_back(command<&block_blocked_site_temporarily>(
        "block_blocked_site_temporarily", {"site", "durationMinutes", "locked"}, Runs::Ordered));
    t.push_back(command<&unblock_blocked_site_temporarily>(
        "unblock_blocked_site_temporarily", {"site", "durationMinutes"}, Runs::Ordered));
    t.push_back(
        command<&dismiss_website_suggestion>("dismiss_website_suggestion", {"domain", "kind"}));
    return t;
}

}  // namespace quorvel::app
