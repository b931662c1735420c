/*
 * Answers whether a program's tracked app is over its daily limit, and supplies the daily-limit
 * block rule. A key is matched to an app by full key and then by executable base name. The limit
 * in force comes from the app's block mode, its days and any extension for the date, and the
 * verdict compares it with the day's tracked seconds. The rule asks the limit cache on each poll
 * and reads the database directly when a countdown ends, while HardBlockDebounce keeps the last
 * close per key under its own mutex.
 */
#include "services/app_monitor/daily_limit.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/time.h"
#include "db/repo/apps.h"
#include "db/repo/usage.h"
#include "domain/foreground/program_key.h"
#include "services/app_monitor/block_rule.h"
#include "services/app_monitor/limit_cache.h"

namespace quorvel::services {

namespace {

// A date that does not parse matches no day, so no limit is in force on it. Otherwise bit n of the
// mask stands for the day weekday_monday0 numbers n: with mask 5, days 0 and 2 apply.
bool applies_on(int64_t days_mask, std::string_view date) {
    auto day = parse_ymd(date);
    if (!day) return false;
    // An empty mask is read as every day, like 127.
    if (days_mask == 0) return true;
    return ((days_mask >> weekday_monday0(*day)) & 1) != 0;
}

}  // namespace

// The whole key is looked up first. If that finds nothing and the key has no base name, no second
// query is made.
Result<std::optional<db::App>> find_limited_app(db::Connection& conn, std::string_view key) {
    QV_TRY(auto app, db::get_app_by_bundle_id(conn, key));
    if (app) return app;
    std::string base = domain::exe_basename(key);
    if (base.empty()) return std::optional<db::App>();
    return db::get_app_by_exe_basename(conn, base);
}

// With a limit of 60 and an extension of 15 dated `date`, the result is 75. The same extension
// dated another day gives 60. A missing or non-positive limit gives 0 whatever the extension.
int64_t effective_limit_minutes(const db::App& app, std::string_view date) {
    if (!app.daily_limit_minutes || *app.daily_limit_minutes <= 0) return 0;
    int64_t extra = 0;
    if (app.daily_limit_extra_date && *app.daily_limit_extra_date == date) {
        extra = std::max<int64_t>(app.daily_limit_extra_minutes, 0);
    }
    return *app.daily_limit_minutes + extra;
}

// The mode must match exactly, so an app in soft mode gives 0 when asked about hard.
int64_t limit_in_force(const db::App& app, std::string_view mode, std::string_view date) {
    if (app.block_mode != mode) return 0;
    if (!applies_on(app.block_days_of_week, date)) return 0;
    return effective_limit_minutes(app, date);
}

Result<std::optional<LimitHit>> evaluate_daily_limit(const db::DbHandle& db, std::string_view key,
                                                     std::string_view mode, std::string_view date) {
    // One guard covers both reads, so the app and its seconds are read under the same lock.
    auto guard = db->lock();
    QV_TRY(auto app, find_limited_app(*guard, key));
    if (!app) return std::optional<LimitHit>();
    return daily_limit_verdict(key, *app, mode, date,
                               [&] { return db::tracked_seconds_for_date(*guard, app->id, date); });
}

void HardBlockDebounce::record(const std::string& key, Instant at, uint32_t front_pid) {
    std::lock_guard lock(mu_);
    // A later close of the same key overwrites the earlier one, so only the latest instant and pid
    // are kept.
    by_key_[key] = Close{at, front_pid};
}

std::optional<HardBlockDebounce::Close> HardBlockDebounce::last(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return std::nullopt;
    return it->second;
}

namespace {

// The app's own limit: a prompt when its block mode is soft, a close when hard.
class DailyLimitRule final : public BlockRule {
  public:
    explicit DailyLimitRule(const BlockRuleDeps& deps) : db_(deps.db), limits_(deps.limits) {}

    BlockKind kind() const override { return BlockKind::DailyLimit; }
    std::string_view stored_name() const override { return "daily_limit"; }

    Result<std::optional<RuleHit>> check(std::string_view key, const BlockMoment& now,
                                         const BlockSpared&) override {
        using None = std::optional<RuleHit>;
        // An app has one block mode, so at most one of the two hits.
        QV_TRY(auto soft, limits_->evaluate(db_, key, kBlockModeSoft, now.date));
        // Soft is asked first. Because the mode must match exactly, an app hits at most one of the
        // two queries.
        if (soft) return None(hit_of(std::move(*soft), BlockOutcome::Prompt));
        QV_TRY(auto hard, limits_->evaluate(db_, key, kBlockModeHard, now.date));
        if (hard) return None(hit_of(std::move(*hard), BlockOutcome::Close));
        return None();
    }

    // Read past the cache: a countdown ends on another thread.
    bool still_holds(const RuleHit& hit, const BlockMoment& now) const override {
        // Only the hard mode is checked again, since only a Close outcome leads to a countdown. A
        // failed read counts as no longer holding.
        auto recheck = evaluate_daily_limit(db_, hit.hit.bundle_id, kBlockModeHard, now.date);
        return recheck && *recheck;
    }

    std::string why(const LimitHit& hit) const override {
        return fmt::format("{}s / {}min limit", hit.seconds_used, hit.limit_minutes);
    }
    std::string why_again(const LimitHit& hit) const override {
        return fmt::format("{}s / {}min limit, used up today", hit.seconds_used, hit.limit_minutes);
    }
    std::string_view why_not_any_more() const override { return "limit extended or usage dropped"; }

  private:
    // An extension makes another run: the program gets its new minutes.
    static RuleHit hit_of(LimitHit hit, BlockOutcome outcome) {
        // Source is 0 because the kind has one rule. If a limit of 60 closed the app and is then
        // extended to 75, the run becomes 75, so a restart is warned afresh instead of being
        // closed at once.
        const int64_t limit = hit.limit_minutes;
        return RuleHit{std::move(hit), outcome, 0, limit};
    }

    db::DbHandle db_;
    std::shared_ptr<LimitCache> limits_;
};

}  // namespace

std::unique_ptr<BlockRule> make_daily_limit_rule(const BlockRuleDeps& deps) {
    return std::make_unique<DailyLimitRule>(deps);
}

}  // namespace quorvel::services
