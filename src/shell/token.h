// Per-run secrets for the page bridges.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// 32 random bytes from the kernel as 64 hex digits.
std::string random_token();

// The comparison lives with the other loopback request checks
// (plugins/loopback_api/checks.h); kept here for the shell's callers.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace quorvel::shell
