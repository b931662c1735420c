// A block rule: whether it holds a program now, why, and what happens then.
// The limit enforcer walks the registered rules in order and names no kind
// itself: a kind's closes are stored under its rule's stored_name(). A new
// kind that reads only what BlockRuleDeps carries and adds no field to its hit
// takes three source files: its own, with the rule and its maker; its
// BlockKind value in limit_hit.h; and its maker's lines in block_rules.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "db/database.h"
#include "services/app_monitor/limit_hit.h"

namespace quorvel::services {

class LimitCache;
class ScheduleCache;

// What a hit calls for.
enum class BlockOutcome {
    Prompt,  // the break prompt, on every poll the rule holds
    Close,   // a warning, the countdown, then the close
};

// The moment a rule is asked about: the local day and the wall clock.
struct BlockMoment {
    std::string date;
    LocalDateTime at;
};

struct RuleHit {
    LimitHit hit;
    BlockOutcome outcome = BlockOutcome::Close;
    // Which of the kind's rules holds (a schedule's id; 0 when the kind has one).
    int64_t source = 0;
    // Which run of it: the limit in force, a window's start. A program closed
    // in a run is closed at once when started again in the same run.
    int64_t run = 0;
};

// Whether the user spared the program of `key` from this run of this source
// (by cancelling its warning).
using BlockSpared = std::function<bool(std::string_view key, int64_t source, int64_t run)>;

// What a rule names among the programs not in front. Another value means a
// program seen before may be named now, so every process is looked at again.
struct BackgroundReach {
    // Compared by identity; held, so a new one at the same address is never
    // taken for it.
    std::shared_ptr<const void> source;
    std::vector<int64_t> figures;
    bool operator==(const BackgroundReach&) const = default;
};

class BlockRule {
  public:
    virtual ~BlockRule() = default;
    virtual BlockKind kind() const = 0;
    // The name the kind's closes are stored under, so that they are found again
    // after a restart. Stored: never renamed.
    virtual std::string_view stored_name() const = 0;

    // Once at the start of every poll, before its other questions: a rule reads
    // here what all of the poll's checks share.
    virtual void begin_poll(const BlockMoment& now) { (void)now; }

    // Whether the rule holds the program of `key` now, and with what hit. A
    // rule whose cancel spares a run passes over spared sources. Poll thread.
    virtual Result<std::optional<RuleHit>> check(std::string_view key, const BlockMoment& now,
                                                 const BlockSpared& spared) = 0;

    // Whether cancelling the warning spares the program for the rest of the
    // run; otherwise the next poll warns again.
    virtual bool cancel_spares_run() const { return false; }

    // None: the rule closes only the program in front. Poll thread.
    virtual std::optional<BackgroundReach> background() const { return std::nullopt; }

    // Whether a run a close belongs to has ended, so a restart is warned
    // afresh. Runs of another day end without asking. Poll thread.
    virtual bool run_over(int64_t source, int64_t run) const {
        (void)source;
        (void)run;
        return false;
    }

    // As a countdown ends (on the timers' thread): whether the close is still
    // called for, read afresh.
    virtual bool still_holds(const RuleHit& hit, const BlockMoment& now) const = 0;

    // The log's reasons: why it holds ("61s / 1min limit"), why a restart is
    // closed at once, and why a countdown found it no longer holding.
    virtual std::string why(const LimitHit& hit) const = 0;
    virtual std::string why_again(const LimitHit& hit) const = 0;
    virtual std::string_view why_not_any_more() const = 0;
};

// What the rules read: the database, and the monitor's caches, shared with the
// commands that mark them stale.
struct BlockRuleDeps {
    db::DbHandle db;
    std::shared_ptr<LimitCache> limits;
    std::shared_ptr<ScheduleCache> schedules;
};

// The rules in the order the enforcer asks them: the first close wins, every
// prompt is sent.
std::vector<std::unique_ptr<BlockRule>> registered_block_rules(const BlockRuleDeps& deps);

}  // namespace quorvel::services
