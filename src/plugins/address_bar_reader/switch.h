// Whether the address-bar reader reads: on unless the user turned it off.
#pragma once

#include <atomic>

namespace quorvel::plugins {

class AddressBarSwitch {
  public:
    bool enabled() const { return enabled_.load(); }
    void set(bool enabled) { enabled_.store(enabled); }

  private:
    std::atomic<bool> enabled_{true};
};

}  // namespace quorvel::plugins
