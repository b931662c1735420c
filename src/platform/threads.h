// Threads the standard library cannot make.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/result.h"

namespace quorvel::platform {

// Runs `body` on a new thread whose stack holds `stack_bytes`, and waits for
// it to end; the system's reason when no such thread could be started.
Result<void, std::string> run_on_thread_with_stack(size_t stack_bytes,
                                                   const std::function<void()>& body);

}  // namespace quorvel::platform
