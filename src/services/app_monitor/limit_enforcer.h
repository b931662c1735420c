// The limit step the monitor runs for the program in front on every poll, and
// the hard-block countdowns it starts: warn, wait, check again, close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/timers.h"
#include "db/database.h"
#include "db/repo/limit_closes.h"
#include "platform/processes.h"
#include "services/app_monitor/block_rule.h"
#include "services/app_monitor/daily_limit.h"
#include "services/app_monitor/pending_hard_kills.h"
#include "services/app_monitor/program_scan.h"
#include "services/service.h"

namespace quorvel::services {

inline constexpr std::string_view kSoftBlockFiredEvent = "quorvel://soft-block-fired";
inline constexpr std::string_view kHardBlockWarningEvent = "quorvel://hard-block-warning";
inline constexpr std::string_view kHardBlockFiredEvent = "quorvel://hard-block-fired";

inline constexpr std::chrono::milliseconds kHardBlockCountdown{10000};
inline constexpr std::chrono::milliseconds kHardBlockDebounce{30000};

// Closes every process running the executable at exactly `exe_path`, as the
// foreground reader gave it (not its lower-cased key: Linux paths are
// case-sensitive, so another letter case is another program); answers how
// many ended.
using CloseProgram = std::function<int64_t(std::string_view exe_path)>;
// The monotonic clock (scripted in tests).
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;
// Whether the user is away from the computer now.
using UserAway = std::function<bool()>;
struct LimitEnforcerDeps {
    db::DbHandle db;
    EventSink emit;
    // Runs the countdowns; none: a countdown cannot start. Must outlive them.
    Timers* timers = nullptr;
    // Must outlive every countdown.
    PendingHardKills& pending;
    CloseProgram close_program;
    MonotonicNow monotonic_now;
    // Asked in this order on every poll (see registered_block_rules).
    std::vector<std::unique_ptr<BlockRule>> rules;
    std::chrono::milliseconds countdown = kHardBlockCountdown;
    std::chrono::milliseconds debounce = kHardBlockDebounce;
    // Asked as a countdown ends: a user who is away is not closed on. None:
    // never away.
    UserAway user_away = nullptr;
};

// Shared by the monitor and its running countdowns, so a countdown that outlives
// the monitor still has what it uses.
class LimitEnforcer : public std::enable_shared_from_this<LimitEnforcer> {
  public:
    explicit LimitEnforcer(LimitEnforcerDeps deps) : deps_(std::move(deps)) {}

    // Starts a poll of the local day `date`: the rules read what the poll's
    // checks share, and the closes that no longer close a program at once are
    // forgotten (those of another day or of a run that ended). The day's
    // closes are kept in the database too, and read back at the first poll of
    // a day, so a restart of the program forgets none. Runs on one thread,
    // before the poll's `step` and `step_background`.
    void begin_poll(std::string_view date);

    // The program in front, asked of every rule in order: each prompt is sent
    // on every poll; the first close warns and starts a countdown unless one is
    // pending or the program was closed within the debounce, so an app has one
    // countdown at a time. An app closed earlier the same day in the same run
    // of the same rule (a used-up limit not extended since, one window of a
    // schedule) is closed at once instead, without a warning or a countdown,
    // however soon after the last close: only the process that was in front
    // then (`front_pid`, 0 when unknown) is left alone within the debounce.
    // `exe_path` is the program's path exactly as the reader gave it, `key` its
    // program key. Runs on the thread that runs `begin_poll`.
    void step(const std::string& key, std::string_view exe_path, uint32_t front_pid);

    // The programs running but not in front: while some rule reaches them (a
    // live schedule), each program it closes is warned and closed the same
    // way, one warning and one countdown per app. The process table is read
    // only while some rule reaches the background, and then mostly for what
    // started since the last poll (see ProgramScan). `front_key` (the program
    // in front, which `step` handles) is passed over. Runs on the thread that
    // runs `step`.
    void step_background(platform::ProcessTable& processes, std::string_view front_key);
    // The background is not looked at for a while (the user is away): the next
    // look reads every process again.
    void pause_background() { scan_.reset(); }

    const HardBlockDebounce& recent_hard_blocks() const { return recent_; }

  private:
    struct Job {
        std::string key;
        std::string exe_path;  // what the closer is handed
        RuleHit hit;
        const BlockRule* rule = nullptr;  // owned by the enforcer, which outlives its countdowns
        CancelFlag cancel;
        bool at_once = false;    // closed again, without a countdown
        uint32_t front_pid = 0;  // the process in front when it was called for
    };
    // Closes at once what was closed earlier today in the same run; otherwise
    // warns and starts the countdown unless the program was closed within the
    // debounce. Nothing while its app has a close on the way.
    void enforce(Job job);
    // The first close the rules call for `key`; each prompt is sent when the
    // program is in front.
    std::optional<Job> first_close(const std::vector<BlockRule*>& rules, const std::string& key,
                                   bool in_front);
    BlockSpared spared_by(const BlockRule& rule) const;
    void run_countdown(const Job& job);
    void emit(std::string_view event, const LimitHit& hit) const;

    // What closed an app today: which rule and which of its sources.
    using CloseReason = std::tuple<int64_t, BlockKind, int64_t>;  // app id, kind, source
    struct UsedUp {
        std::string date;
        int64_t run = 0;
        const BlockRule* rule = nullptr;
        bool operator==(const UsedUp&) const = default;
    };
    static CloseReason reason_of(const Job& job) {
        return {job.hit.hit.app_id, job.hit.hit.kind, job.hit.source};
    }
    // Whether the job's app was closed today in the same run; a close that no
    // longer matches is forgotten.
    bool used_up(const Job& job);
    // The stored closes of `date` (the other days' are dropped), added to
    // those of this run. Poll thread.
    void load_used_up(const std::string& date);
    // Keeps the stored closes as used_up_ has them (stores the close, or with
    // `keep` false forgets it); called with used_up_mu_ held, so a close and
    // its row change together.
    void write_close(const CloseReason& reason, const UsedUp& closed, bool keep);

    LimitEnforcerDeps deps_;
    HardBlockDebounce recent_;
    // The poll's moment, set by begin_poll.
    BlockMoment now_;
    // The prompts that fired in the last poll and in this one (the poll's
    // thread only): a prompt shown again each poll is logged when it starts.
    using PromptFiring = std::tuple<std::string, BlockKind, int64_t, int64_t>;
    std::set<PromptFiring> prompts_before_;
    std::set<PromptFiring> prompts_now_;
    // Written by the countdowns, read by the poll. Where both are held, the
    // database's lock is taken inside this one, never the other way round.
    std::mutex used_up_mu_;
    std::map<CloseReason, UsedUp> used_up_;
    // The day whose stored closes were read (the poll's thread only).
    std::optional<std::string> loaded_date_;
    ProgramScan scan_;
    // What the rules reached at the last background look: another value means
    // every process is looked at again.
    std::optional<std::vector<BackgroundReach>> reach_;
    // The last warning per (program, kind, source) of a rule whose cancel
    // spares the run: its run and the countdown's flag. A raised flag is a
    // cancel, which spares the program for the rest of that run. Touched by
    // the poll only.
    struct SparingWarning {
        int64_t run = 0;
        CancelFlag cancel;
    };
    std::map<std::tuple<std::string, BlockKind, int64_t>, SparingWarning, std::less<>> warnings_;
};

}  // namespace quorvel::services
