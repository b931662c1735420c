/*
 * Takes 32 bytes from the platform's random source and writes each as two lowercase hex digits,
 * high half first, giving 64 characters.
 */
#include "shell/token.h"

#include <array>
#include <cstdint>

#include "platform/random.h"

namespace quorvel::shell {

std::string random_token() {
    std::array<uint8_t, 32> bytes{};
    platform::fill_random(bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace quorvel::shell
