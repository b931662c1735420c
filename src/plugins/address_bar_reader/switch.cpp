/*
 * A single process-wide flag, on at first, shared by every caller.
 */
#include "plugins/address_bar_reader/switch.h"

namespace quorvel::plugins {

std::atomic<bool>& address_bar_reading_enabled() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

}  // namespace quorvel::plugins
