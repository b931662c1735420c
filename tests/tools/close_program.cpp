// Runs the process closer on the real process list, from wherever it is
// started (a child of the program it is asked to close, say), and prints how
// many processes ended.
//   close_program PATH
#include <cstdio>

#include "common/periodic_thread.h"
#include "domain/process_blocker/process_closer.h"
#include "platform/processes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_program PATH\n");
        return 2;
    }
    auto processes = quorvel::platform::make_process_table();
    quorvel::Sleeper sleeper(0.01);  // a 3 s grace period takes 30 ms
    auto ended = quorvel::domain::kill_process_by_path({*processes, sleeper}, argv[1]);
    std::printf("%llu\n", static_cast<unsigned long long>(ended));
    return 0;
}
