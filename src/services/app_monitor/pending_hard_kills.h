// The running hard-block countdowns by app id, each with the cancel flag that
// the entry and its countdown share.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quorvel::services {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class PendingHardKills {
  public:
    bool contains(int64_t app_id) const;
    // A new flag, set to false, replacing any entry of the app.
    CancelFlag insert(int64_t app_id);
    // Removes the app's entry when it is still `flag`'s (a countdown ending).
    void remove(int64_t app_id, const CancelFlag& flag);
    // Removes the app's entry and raises its flag; true when one was pending.
    bool cancel(int64_t app_id);

  private:
    mutable std::mutex mu_;
    std::map<int64_t, CancelFlag> by_app_;
};

}  // namespace quorvel::services
