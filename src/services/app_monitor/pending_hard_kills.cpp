/*
 * Keeps one cancel flag per app under one mutex: insert replaces any entry, remove drops an entry
 * only while it still holds the given flag, and cancel raises the flag before dropping the entry.
 */
#include "services/app_monitor/pending_hard_kills.h"

namespace quorvel::services {

bool PendingHardKills::contains(int64_t app_id) const {
    std::lock_guard lock(mu_);
    return by_app_.count(app_id) != 0;
}

CancelFlag PendingHardKills::insert(int64_t app_id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mu_);
    by_app_[app_id] = flag;
    return flag;
}

void PendingHardKills::remove(int64_t app_id, const CancelFlag& flag) {
    std::lock_guard lock(mu_);
    auto it = by_app_.find(app_id);
    // A replaced entry belongs to a newer countdown and stays.
    if (it != by_app_.end() && it->second == flag) by_app_.erase(it);
}

bool PendingHardKills::cancel(int64_t app_id) {
    std::lock_guard lock(mu_);
    auto it = by_app_.find(app_id);
    if (it == by_app_.end()) return false;
    it->second->store(true);
    by_app_.erase(it);
    return true;
}

}  // namespace quorvel::services
