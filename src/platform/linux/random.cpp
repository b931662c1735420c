/*
 * Fills a buffer from the kernel's random source, retrying interrupted and partial reads and
 * aborting on any other failure.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace quorvel::platform {

void fill_random(std::span<uint8_t> bytes) {
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        got += static_cast<size_t>(n);
    }
}

}  // namespace quorvel::platform
