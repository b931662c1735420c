// The running focus session as the monitor enforces it: while it is in a focus
// phase (paused or not), the programs it lists are closed like those of a live
// schedule, in front or not. Cancelling the warning spares a program for the
// rest of the phase, unless the session is locked.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/clock.h"
#include "db/changes.h"
#include "domain/focus_block/focus_block.h"
#include "services/app_monitor/block_rule.h"
#include "services/app_monitor/daily_limit.h"
#include "services/app_monitor/limit_cache.h"

namespace quorvel::services {

namespace {

bool lists_app(const domain::FocusBlock& block, int64_t app_id) {
    return std::find(block.app_ids.begin(), block.app_ids.end(), app_id) != block.app_ids.end();
}

// The session holds a program now: it runs, in a focus phase, and lists some app.
bool holds_programs(const domain::FocusBlock& block) {
    return domain::blocking(block) && !block.app_ids.empty();
}

class FocusRule final : public BlockRule {
  public:
    explicit FocusRule(const BlockRuleDeps& deps)
        : db_(deps.db),
          limits_(deps.limits),
          // The session is stored with the settings: any settings write may
          // have started, moved or ended it, so the next poll reads it again.
          follow_(deps.db->notices().subscribe(
              db::Change::Settings, [stale = stale_](db::Changes) { stale->store(true); })) {}

    BlockKind kind() const override { return BlockKind::Focus; }
    std::string_view stored_name() const override { return "focus"; }

    void begin_poll(const BlockMoment& now) override {
        (void)now;
        now_ms_ = unix_now_ms();
        if (stale_->exchange(false)) {
            auto guard = db_->lock();
            auto read = domain::read_focus_block(*guard);
            if (!read) {
                // Tried again next poll; meanwhile nothing is closed on a guess.
                stale_->store(true);
                stored_.reset();
                read_ok_ = false;
            } else {
                stored_ = std::move(*read);
                read_ok_ = true;
            }
        }
        // Phases end with time alone, between writes.
        std::optional<domain::FocusBlock> rolled =
            stored_ ? domain::roll_forward(*stored_, now_ms_) : std::nullopt;
        // Kept while unchanged: the background reach tells a change by identity.
        if (!rolled) {
            block_.reset();
        } else if (!block_ || *block_ != *rolled) {
            block_ = std::make_shared<const domain::FocusBlock>(std::move(*rolled));
        }
    }

    Result<std::optional<RuleHit>> check(std::string_view key, const BlockMoment& now,
                                         const BlockSpared& spared) override {
        using None = std::optional<RuleHit>;
        if (!block_ || !holds_programs(*block_)) return None();
        QV_TRY(LimitCache::AppPtr app, limits_->app_of(db_, key));
        if (!app || !lists_app(*block_, app->id)) return None();
        const int64_t source = block_->profile_id;
        const int64_t run = block_->phase_started_ms;
        if (spared && spared(key, source, run)) return None();
        QV_TRY(int64_t used, limits_->seconds_used(db_, app->id, now.date));
        LimitHit hit = make_limit_hit(BlockKind::Focus, key, *app, used,
                                      effective_limit_minutes(*app, now.date));
        hit.focus_name = block_->name;
        if (domain::lock_in_force(*block_, now_ms_)) hit.locked_until_ms = block_->locked_until_ms;
        return None(RuleHit{std::move(hit), BlockOutcome::Close, source, run});
    }

    // A locked session is a promise: its warning comes back until the phase ends.
    bool cancel_spares_run() const override {
        return !(block_ && domain::lock_in_force(*block_, now_ms_));
    }

    std::optional<BackgroundReach> background() const override {
        if (!block_ || !holds_programs(*block_)) return std::nullopt;
        // Which app a path is may change too.
        return BackgroundReach{block_,
                               {static_cast<int64_t>(limits_->apps_revision()), block_->profile_id,
                                block_->phase_started_ms}};
    }

    bool run_over(int64_t source, int64_t run) const override {
        // Unread: a close is kept until the session can tell.
        if (!read_ok_) return false;
        return !(block_ && domain::blocking(*block_) && block_->profile_id == source &&
                 block_->phase_started_ms == run);
    }

    bool still_holds(const RuleHit& hit, const BlockMoment& now) const override {
        (void)now;
        auto current = domain::focus_block_now(db_, unix_now_ms());
        if (!current || !*current) return false;
        const domain::FocusBlock& block = **current;
        return domain::blocking(block) && block.profile_id == hit.source &&
               block.phase_started_ms == hit.run && lists_app(block, hit.hit.app_id);
    }

    std::string why(const LimitHit& hit) const override {
        return fmt::format("focus session '{}' blocks it", hit.focus_name.value_or(""));
    }
    std::string why_again(const LimitHit& hit) const override {
        return fmt::format("focus session '{}' still blocks it", hit.focus_name.value_or(""));
    }
    std::string_view why_not_any_more() const override { return "focus phase over"; }

  private:
    db::DbHandle db_;
    std::shared_ptr<LimitCache> limits_;
    // Set by a settings write; the first poll reads.
    std::shared_ptr<std::atomic<bool>> stale_ = std::make_shared<std::atomic<bool>>(true);
    db::ChangeSubscription follow_;
    // The poll's thread only, from begin_poll on.
    int64_t now_ms_ = 0;
    bool read_ok_ = false;
    std::optional<domain::FocusBlock> stored_;
    std::shared_ptr<const domain::FocusBlock> block_;
};

}  // namespace

std::unique_ptr<BlockRule> make_focus_rule(const BlockRuleDeps& deps) {
    return std::make_unique<FocusRule>(deps);
}

}  // namespace quorvel::services
