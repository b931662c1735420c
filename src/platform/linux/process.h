// Runs a program directly (no shell), with its arguments as separate words.
#pragma once

#include <string>
#include <vector>

namespace quorvel::platform {

// The program's exit status, or -1 when it could not be started or ended by a signal.
int run_process(const std::vector<std::string>& argv);

}  // namespace quorvel::platform
