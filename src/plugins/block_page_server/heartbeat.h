// The browser extension's last heartbeat, in milliseconds since the Unix epoch; 0 before any.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvel::plugins {

class ExtensionHeartbeat {
  public:
    uint64_t last_ms() const { return last_ms_.load(); }
    void record(uint64_t unix_ms) { last_ms_.store(unix_ms); }

  private:
    std::atomic<uint64_t> last_ms_{0};
};

}  // namespace quorvel::plugins
