// Blocks websites through a managed section of the hosts file, with timed
// blocks and temporary unblocks whose timers re-apply the stored list.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/periodic_thread.h"
#include "common/result.h"
#include "db/database.h"
#include "platform/hosts.h"
#include "plugins/block_page_server/blocklist_subscribers.h"
#include "plugins/block_page_server/temporary_unblocks.h"

namespace quorvel::plugins {

// Timed blocks longer than a week, or not positive, are permanent.
inline constexpr int64_t kMaxTimedBlockMinutes = 10080;
// Temporary unblocks are clamped to this range.
inline constexpr int64_t kMinUnblockMinutes = 1;
inline constexpr int64_t kMaxUnblockMinutes = 120;

inline constexpr std::string_view kElevationHint =
    "Re-launch Quorvel as administrator to apply the blocklist.";

// Starts `body` on an unnamed thread that nobody joins; false when the system
// refused the thread.
using TimerSpawner = std::function<bool(std::function<void()> body)>;
bool spawn_detached_timer(std::function<void()> body);

// PermissionDenied with the elevation hint, or Io with the system's text.
AppError map_hosts_io_error(std::string_view hosts_path, const platform::HostsIoError& error);

// The blocked-websites table's domains, in its order, read under the database lock.
Result<std::vector<std::string>> stored_blocklist(const db::DbHandle& db);

struct WebsiteBlockerDeps {
    db::DbHandle db;
    std::unique_ptr<platform::HostsFiles> hosts;
    // These three must outlive every timer.
    TemporaryUnblocks& unblocks;
    BlocklistSubscribers& subscribers;
    Sleeper& sleeper;
    TimerSpawner spawn_timer = spawn_detached_timer;
};

// One per process: its lock keeps rewrites, which share one temporary file
// name, from interleaving. Held in a shared_ptr so running timers keep it alive.
class WebsiteBlocker : public std::enable_shared_from_this<WebsiteBlocker> {
  public:
    explicit WebsiteBlocker(WebsiteBlockerDeps deps) : deps_(std::move(deps)) {}

    // Rewrites the managed section from `domains`, leaving out the domains
    // whose temporary unblock is in force. Never creates the hosts file.
    Result<void> apply_website_blocklist(const std::vector<std::string>& domains);

    // Stores the site and rewrites the file; a timer removes the block again
    // after 1 to 10080 minutes (other values: the block stays). Only a row this
    // call created is ever removed again.
    Result<void> block_temporarily(std::string_view site, int64_t minutes);

    // Rewrites the file without the site for 1 to 120 minutes (clamped) and
    // records the unblock; answers its end in Unix seconds.
    Result<uint64_t> unblock_temporarily(std::string_view site, int64_t minutes);

    // Timers started and not yet finished.
    int timers_running() const { return timers_running_.load(); }

  private:
    // A row that timed blocks created, and the timer that may remove it.
    struct OwnedRow {
        int64_t id = 0;
        uint64_t timer = 0;
    };

    Result<void> rewrite(const std::vector<std::string>& domains);
    Result<std::vector<std::string>> stored_list();
    // The stored list written to the file; an unreadable list writes nothing.
    Result<void> apply_stored_list();
    bool start_timer(std::function<void(WebsiteBlocker&)> body);
    void auto_unblock_thread(const std::string& site, int64_t minutes, uint64_t timer);
    void reblock_thread(const std::string& site, int64_t minutes, uint64_t until);

    WebsiteBlockerDeps deps_;
    std::mutex file_mu_;
    std::mutex owned_mu_;
    std::map<std::string, OwnedRow> owned_;
    uint64_t next_timer_ = 0;
    std::atomic<int> timers_running_{0};
};

}  // namespace quorvel::plugins
