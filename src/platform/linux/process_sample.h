// The reading every foreground source gives once it knows the process behind
// the window in front: the program's path as the process list keys it, so a
// limit's closer finds it, and only for this user's processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foreground.h"

namespace quorvel::platform {

// None when `pid` is 0, gone, another user's (any client may name any
// process: a window naming root's would credit and limit a program that is not
// ours), or its program cannot be told.
std::optional<ForegroundSample> sample_of_process(uint32_t pid, std::string title);

}  // namespace quorvel::platform
