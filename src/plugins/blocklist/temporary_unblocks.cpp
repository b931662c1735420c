/*
 * Keeps a domain-to-expiry map under a mutex; each add or removal notifies the blocklist
 * subscribers and then the one change listener, and in_force prunes expired entries before
 * returning the rest.
 */
#include "plugins/blocklist/temporary_unblocks.h"

namespace quorvel::plugins {

// Each change releases the registry lock before notifying, so no thread holds
// both locks.

void TemporaryUnblocks::add_temporary_unblock(const std::string& domain, uint64_t until) {
    {
        std::lock_guard lock(mu_);
        until_[domain] = until;
    }
    changed();
}

void TemporaryUnblocks::remove_temporary_unblock(const std::string& domain) {
    {
        std::lock_guard lock(mu_);
        until_.erase(domain);
    }
    changed();
}

void TemporaryUnblocks::remove_temporary_unblock_ending_by(const std::string& domain,
                                                           uint64_t until) {
    {
        std::lock_guard lock(mu_);
        auto it = until_.find(domain);
        // Erases only an entry ending no later than `until`, so a later, longer unblock of the
        // domain survives.
        if (it != until_.end() && it->second <= until) until_.erase(it);
    }
    changed();
}

void TemporaryUnblocks::set_on_change(std::function<void()> listener) {
    std::lock_guard lock(mu_);
    on_change_ = std::move(listener);
}

void TemporaryUnblocks::changed() {
    subscribers_.notify_blocklist_changed();
    std::function<void()> listener;
    {
        std::lock_guard lock(mu_);
        // The listener is copied under the lock and called outside it, so it can call back into
        // this class without a deadlock.
        listener = on_change_;
    }
    if (listener) listener();
}

std::vector<std::pair<std::string, uint64_t>> TemporaryUnblocks::in_force(uint64_t now) {
    std::lock_guard lock(mu_);
    // An entry whose time equals `now` counts as ended: until 100 at now 100 is dropped.
    std::erase_if(until_, [now](const auto& entry) { return entry.second <= now; });
    return {until_.begin(), until_.end()};
}

}  // namespace quorvel::plugins
