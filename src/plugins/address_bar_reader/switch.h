// The process-wide switch that lets the address-bar reader read; on at start.
#pragma once

#include <atomic>

namespace quorvel::plugins {

std::atomic<bool>& address_bar_reading_enabled();

}  // namespace quorvel::plugins
