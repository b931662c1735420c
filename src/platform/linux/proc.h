// What /proc tells of one process, for the process list and the foreground
// window alike.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::platform {

// The real user id of `pid`; none when it is gone or cannot be read.
std::optional<uint32_t> real_uid_of(uint32_t pid);

}  // namespace quorvel::platform
