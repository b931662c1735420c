// Per-run secrets for the page bridges, and comparing them without leaking
// how much of a guess was right through timing.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// 32 random bytes from the kernel as 64 hex digits.
std::string random_token();

bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace quorvel::shell
