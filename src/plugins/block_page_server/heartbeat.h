// The browser extension's last heartbeat, in milliseconds since the Unix epoch; 0 before any.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvel::plugins {

std::atomic<uint64_t>& extension_heartbeat();

}  // namespace quorvel::plugins
