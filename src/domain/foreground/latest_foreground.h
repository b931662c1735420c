// The monitor's latest foreground sample, kept for the address-bar reader so
// that it need not ask the X server itself a moment after the monitor did.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/foreground.h"

namespace quorvel::domain {

// A sample older than this is not trusted: the monitor has missed two polls
// (stopped or stuck), and the reader samples for itself.
inline constexpr std::chrono::milliseconds kLatestForegroundMaxAge{5000};

class LatestForeground {
  public:
    struct Latest {
        // As sample_foreground gives it (program key, stem); none: nothing in front.
        std::optional<platform::ForegroundSample> sample;
        std::chrono::steady_clock::time_point taken;
    };

    void publish(const std::optional<platform::ForegroundSample>& sample,
                 std::chrono::steady_clock::time_point taken) {
        std::lock_guard lock(mu_);
        latest_ = Latest{sample, taken};
    }

    // The latest sample when it was taken within kLatestForegroundMaxAge of
    // `now`; none when there is none that recent.
    std::optional<Latest> recent(std::chrono::steady_clock::time_point now) const {
        std::lock_guard lock(mu_);
        if (!latest_ || now - latest_->taken > kLatestForegroundMaxAge) return std::nullopt;
        return latest_;
    }

  private:
    mutable std::mutex mu_;
    std::optional<Latest> latest_;
};

}  // namespace quorvel::domain
