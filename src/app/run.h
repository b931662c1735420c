// The program's entry: start-up in order, then the event loop.
#pragma once

namespace quorvel::app {

// Returns the process exit code.
int run(int argc, char** argv);

// Writes "{message}: {diagnostic}" to standard error and ends the process.
[[noreturn]] void fatal(const char* message, const char* detail);

}  // namespace quorvel::app
