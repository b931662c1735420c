// Per-run secrets for the page bridges.
#pragma once

#include <string>

namespace quorvel::shell {

// 32 random bytes from the kernel as 64 hex digits.
std::string random_token();

}  // namespace quorvel::shell
