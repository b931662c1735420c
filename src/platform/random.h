// Randomness fit for secrets, from the system.
#pragma once

#include <cstdint>
#include <span>

namespace quorvel::platform {

// Fills `bytes`; aborts the process when the system has no randomness to give,
// since no secret would be safe then.
void fill_random(std::span<uint8_t> bytes);

}  // namespace quorvel::platform
