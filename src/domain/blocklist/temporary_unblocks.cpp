#include "domain/blocklist/temporary_unblocks.h"

namespace quorvel::domain {

// Each change releases the registry lock before notifying, so no thread holds
// both locks.

void TemporaryUnblocks::add_temporary_unblock(const std::string& domain, uint64_t until) {
    bool differs = false;
    {
        std::lock_guard lock(mu_);
        auto [it, added] = until_.try_emplace(domain, until);
        differs = added || it->second != until;
        it->second = until;
    }
    changed(differs);
}

void TemporaryUnblocks::remove_temporary_unblock(const std::string& domain) {
    bool differs = false;
    {
        std::lock_guard lock(mu_);
        differs = until_.erase(domain) > 0;
    }
    changed(differs);
}

void TemporaryUnblocks::remove_temporary_unblock_ending_by(const std::string& domain,
                                                           uint64_t until) {
    bool differs = false;
    {
        std::lock_guard lock(mu_);
        auto it = until_.find(domain);
        if (it != until_.end() && it->second <= until) {
            until_.erase(it);
            differs = true;
        }
    }
    changed(differs);
}

void TemporaryUnblocks::set_on_change(std::function<void()> listener) {
    std::lock_guard lock(mu_);
    on_change_ = std::move(listener);
}

void TemporaryUnblocks::changed(bool differs) {
    subscribers_.notify_blocklist_changed();
    if (!differs) return;
    std::function<void()> listener;
    {
        std::lock_guard lock(mu_);
        listener = on_change_;
    }
    if (listener) listener();
}

std::vector<std::pair<std::string, uint64_t>> TemporaryUnblocks::in_force(uint64_t now) {
    std::lock_guard lock(mu_);
    std::erase_if(until_, [now](const auto& entry) { return entry.second <= now; });
    return {until_.begin(), until_.end()};
}

}  // namespace quorvel::domain
