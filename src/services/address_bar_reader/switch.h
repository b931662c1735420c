// Whether the address-bar reader reads: on unless the user turned it off.
// Nothing else depends on the order of its changes, so plain atomic loads and
// stores are enough.
#pragma once

#include <atomic>

namespace quorvel::services {

class AddressBarSwitch {
  public:
    bool reading_enabled() const { return enabled_.load(); }
    // The callers (the setting's command, the setup hook) write the
    // "[address-bar] reading ..." line themselves.
    void set_reading_enabled(bool enabled) { enabled_.store(enabled); }

  private:
    std::atomic<bool> enabled_{true};
};

}  // namespace quorvel::services
