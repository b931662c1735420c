// Runs a program directly (no shell), with its arguments as separate words.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

// The program's exit status, or -1 when it could not be started or ended by a signal.
int run_process(const std::vector<std::string>& argv);

struct ProcessOutput {
    // The exit status; none when the program was ended by a signal (the
    // timeout's included).
    std::optional<int> status;
    std::string out;
    std::string err;
    bool timed_out = false;
};

// Starts `argv[0]` (a path, not looked up) with exactly `env`, feeds it
// `input` on its standard input and gathers what it writes, each stream up to
// `max_output` bytes. A program still running after `timeout` is killed.
// None when it could not be started.
std::optional<ProcessOutput> run_process_with_input(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env,
                                                    std::string_view input,
                                                    std::chrono::milliseconds timeout,
                                                    size_t max_output = 64 * 1024);

}  // namespace quorvel::platform
