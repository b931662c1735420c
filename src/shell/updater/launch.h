// Starting the installer: the verified package run as a program, without a
// shell and without waiting for it, so that it outlives the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace quorvel::shell::updater {

struct LaunchRequest {
    std::filesystem::path program;
    std::vector<std::string> args;  // without the program itself
};

// Starts the program in its own session with standard input from /dev/null.
Result<void> launch_detached(const LaunchRequest& request);

// Ends the process with `code` at once, after flushing what was written.
[[noreturn]] void end_process(int code);

}  // namespace quorvel::shell::updater
