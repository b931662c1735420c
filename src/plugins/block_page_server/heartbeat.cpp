/*
 * A single function-local atomic, created on first call, shared process-wide.
 */
#include "plugins/block_page_server/heartbeat.h"

namespace quorvel::plugins {

std::atomic<uint64_t>& extension_heartbeat() {
    static std::atomic<uint64_t> value{0};
    return value;
}

}  // namespace quorvel::plugins
