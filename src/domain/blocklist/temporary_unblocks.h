// The temporary unblocks in force: which domains the hosts file leaves out
// until when. Every change wakes the extension's change streams.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "domain/blocklist/blocklist_subscribers.h"

namespace quorvel::domain {

class TemporaryUnblocks {
  public:
    // The subscribers must outlive the registry.
    explicit TemporaryUnblocks(BlocklistSubscribers& subscribers) : subscribers_(subscribers) {}

    // Inserts or replaces the domain's entry (text as given; `until` in Unix
    // seconds), then notifies.
    void add_temporary_unblock(const std::string& domain, uint64_t until);
    // Removes the domain's entry if there is one, then notifies either way.
    void remove_temporary_unblock(const std::string& domain);
    // As remove_temporary_unblock, but keeps an entry that ends after
    // `until`: a later, longer unblock of the same domain outlives the timer
    // of an earlier one.
    void remove_temporary_unblock_ending_by(const std::string& domain, uint64_t until);
    // Drops the entries that ended at or before `now` (quietly) and lists the
    // rest, by domain.
    std::vector<std::pair<std::string, uint64_t>> in_force(uint64_t now);

    // Called outside the lock after an add or remove that changed an entry: an
    // unblock starting or ending changes what the page shows, though nothing
    // stored changed. The streams are told of every call; the page, which
    // reads its whole list again, only of a change (the block page's unblock
    // records the blocker's entry once more). An empty function stops the calls.
    void set_on_change(std::function<void()> listener);

  private:
    void changed(bool differs);

    BlocklistSubscribers& subscribers_;
    std::mutex mu_;
    std::map<std::string, uint64_t> until_;
    std::function<void()> on_change_;
};

}  // namespace quorvel::domain
