// Blocks websites through a managed section of the hosts file, with timed
// blocks and temporary unblocks whose timers re-apply the stored list. Their
// ends are stored with the block, so a quit interrupts neither.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/timers.h"
#include "db/database.h"
#include "domain/blocklist/blocklist_subscribers.h"
#include "domain/blocklist/temporary_unblocks.h"
#include "platform/hosts.h"

namespace quorvel::domain {

// Timed blocks longer than a week, or not positive, are permanent.
inline constexpr int64_t kMaxTimedBlockMinutes = 10080;
// Temporary unblocks are clamped to this range.
inline constexpr int64_t kMinUnblockMinutes = 1;
inline constexpr int64_t kMaxUnblockMinutes = 120;

// How often the program looks whether its section of the hosts file still
// says what it wrote: the file is the machine's, and another user's program
// or a hand edit may have changed it.
inline constexpr std::chrono::minutes kHostsRecheckInterval{5};

// The blocked-websites table's domains, in its order, read under the database lock.
Result<std::vector<std::string>> stored_blocklist(const db::DbHandle& db);
// What is blocked now: the stored list, then the running focus session's
// sites while it blocks. The hosts file, the block page and the extension all
// read this one list, so ending the session lifts exactly what it added.
Result<std::vector<std::string>> blocklist_in_force(const db::DbHandle& db);

struct WebsiteBlockerDeps {
    db::DbHandle db;
    std::unique_ptr<platform::HostsWriter> hosts;
    // These must outlive the blocker's timed tasks.
    TemporaryUnblocks& unblocks;
    BlocklistSubscribers& subscribers;
    Timers& timers;
};

// One per process: its lock keeps rewrites, which share one temporary file
// name, from interleaving. Held in a shared_ptr so waiting tasks keep it alive.
//
// Every write hands the hosts writer the stretches in which the stored locks
// (a locked focus session's focus phases, a locked timed block) keep a site
// blocked; the helper keeps them in a record of its own and refuses a write
// that leaves out a site locked now. What the program writes always holds the
// sites that a lock keeps blocked now, the stored ones and the record's (so a
// start with the right clock brings back a lock the database forgot), and such
// a refusal is logged once and taken as done: the section stays as the lock
// wants it.
class WebsiteBlocker : public std::enable_shared_from_this<WebsiteBlocker> {
  public:
    explicit WebsiteBlocker(WebsiteBlockerDeps deps) : deps_(std::move(deps)) {}

    // Rewrites the managed section from `domains` and the focus session's
    // sites in force, leaving out the domains whose temporary unblock is in
    // force. Never creates the hosts file.
    Result<void> apply_website_blocklist(const std::vector<std::string>& domains);

    // Stores the site and rewrites the file; a timer removes the block again
    // after 1 to 10080 minutes (other values: the block stays). Only a row a
    // timed block created is ever removed again, and only by its latest one.
    // A `locked` timed block can't be lifted before it ends.
    Result<void> block_temporarily(std::string_view site, int64_t minutes, bool locked = false);

    // Rewrites the file without the site for 1 to 120 minutes (clamped) and
    // records the unblock; answers its end in Unix seconds. One timer per
    // site: a second unblock moves the end of the first.
    Result<uint64_t> unblock_temporarily(std::string_view site, int64_t minutes);

    // At start-up: lifts the timed blocks that ended while the program was
    // closed, re-arms the other timed blocks and the unblocks still running,
    // brings the focus session up to now (see focus_block_changed), then
    // brings the file in step with the stored list.
    Result<void> resume();

    // After the stored focus session changed, and at each of its phase ends:
    // rolls it forward to now and stores that (an ended one is forgotten),
    // rewrites the file and tells the block page and the extension, then
    // arms the one task for the session's next phase end.
    Result<void> focus_block_changed();

    // Takes this user's section out of the hosts file (a factory reset).
    Result<void> remove_blocklist();

    // From now on, every `every`, brings this user's section back in step
    // with the stored list when something else changed it; a section in step
    // is not written.
    void keep_in_step(std::chrono::milliseconds every);

  private:
    Result<void> write(const std::vector<std::string>& domains);
    // The entries written for `domains`: those unblocked for now left out, the
    // sites a lock keeps blocked now added, with the stored locks' windows.
    platform::BlocklistEntries entries_for(const std::vector<std::string>& domains);
    // The windows of the helper's record; none when it cannot be read.
    std::vector<platform::HostsLockWindow> recorded_locks();
    // A write the helper refused for a lock counts as done, and is logged
    // once; any other outcome is given back as it is.
    Result<void> kept_by_lock(Result<void> written);
    // One task for the next start or end of a window in the helper's record:
    // the database may know nothing of it.
    void arm_record_edge(std::optional<int64_t> at_ms);
    Result<std::vector<std::string>> stored_list();
    // The stored list written to the file; an unreadable list writes nothing.
    Result<void> apply_stored_list();
    // The stored list written only when the file says otherwise.
    Result<void> bring_in_step();
    void start_auto_unblock(const std::string& site, int64_t row, int64_t until,
                            std::chrono::milliseconds wait, int64_t minutes);
    void arm_reblock(const std::string& site, uint64_t until, std::chrono::milliseconds wait);
    void auto_unblock(const std::string& site, int64_t row, int64_t until, int64_t minutes);
    void reblock(const std::string& site, uint64_t generation);
    // Brings the stored session up to now; answers when its phase ends next.
    Result<std::optional<int64_t>> roll_focus_block();
    void arm_focus_edge(std::optional<int64_t> at_ms);

    WebsiteBlockerDeps deps_;
    std::mutex file_mu_;
    // The one re-block task of each unblocked site, and when its unblock ends.
    struct Reblock {
        uint64_t until = 0;
        Timers::Id task = 0;
        uint64_t generation = 0;
    };
    std::mutex reblocks_mu_;
    std::map<std::string, Reblock> reblocks_;
    uint64_t next_generation_ = 0;
    // The one task waiting for the focus session's next phase end.
    std::mutex focus_mu_;
    Timers::Id focus_task_ = 0;
    uint64_t focus_generation_ = 0;
    // The one task for the record's next edge, and when it runs.
    std::mutex record_mu_;
    Timers::Id record_task_ = 0;
    std::optional<int64_t> record_edge_;
    uint64_t record_generation_ = 0;
    // The last refusal logged, and the last failed read of the record.
    std::mutex said_mu_;
    std::string refusal_said_;
    std::string record_failure_said_;
};

}  // namespace quorvel::domain
