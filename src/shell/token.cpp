#include "shell/token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "plugins/loopback_api/checks.h"

namespace quorvel::shell {

std::string random_token() {
    std::array<uint8_t, 32> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();  // no randomness: no safe secret to be had
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    return plugins::loopback_api::constant_time_equals(a, b);
}

}  // namespace quorvel::shell
