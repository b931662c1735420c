// This process: who it runs as, the programs it starts and leaves running,
// and the other processes it keeps files for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/result.h"

namespace quorvel::platform {

uint32_t own_process_id();
// The user this process acts as: the owner of what it creates.
uint32_t own_user_id();

// True once no process has the id `pid` (an id the system may give out again
// later); a process of another user is not ended.
bool process_has_ended(uint32_t pid);

// Starts exactly the file `program` (never looked up on a search path) with
// `args`, its standard input empty, in a session of its own so that it
// outlives this process and its terminal. Not waited for.
Result<void, std::error_code> start_detached(const std::filesystem::path& program,
                                             const std::vector<std::string>& args);

// Blocks until standard input ends (whoever started this process went away)
// or the process is asked to stop (Ctrl+C, or a polite kill).
void wait_for_input_end_or_stop_request();

}  // namespace quorvel::platform
