// One foreground source run alone, for the runs under real compositors: it
// prints the source's start and every reading as a line, and closes a
// process's windows through the source when asked on standard input.
//   foreground_probe SOURCE
// Lines out:  started none|not_offered|waiting|lost
//             problem none|not_offered|lost, or problem waiting: WHAT THE USER IS TOLD
//             front PID PROGRAM_PATH TITLE     (PID 0 when the source gives none)
//             front none
//             closed PID N|none
// Lines in:   close PID
//             problem
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/linux/foreground_sources.h"

namespace {

using quorvel::platform::SourceProblem;

const char* problem_name(SourceProblem p) {
    switch (p) {
        case SourceProblem::None:
            return "none";
        case SourceProblem::NotOffered:
            return "not_offered";
        case SourceProblem::Waiting:
            return "waiting";
        case SourceProblem::Lost:
            return "lost";
    }
    return "?";
}

std::mutex out_mu;

void say(const std::string& line) {
    std::lock_guard lock(out_mu);
    std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: foreground_probe SOURCE\n";
        return 2;
    }
    auto source = quorvel::platform::make_foreground_source(argv[1]);
    if (!source) {
        std::cerr << "no source named " << argv[1] << "\n";
        return 2;
    }
    std::string last;
    std::mutex report_mu;
    auto report = [&] {
        std::lock_guard lock(report_mu);
        auto now = source->current();
        std::string line =
            now ? "front " + std::to_string(now->pid) + " " + now->exe_path + " " + now->title
                : std::string("front none");
        if (line == last) return;
        last = line;
        say(line);
    };
    SourceProblem started = source->start([&] { report(); });
    say(std::string("started ") + problem_name(started));
    if (started != SourceProblem::None) return 1;
    report();
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command.rfind("close ", 0) == 0) {
            auto pid = static_cast<uint32_t>(std::stoul(command.substr(6)));
            auto closed = source->close_windows_of(pid);
            say("closed " + std::to_string(pid) + " " +
                (closed ? std::to_string(*closed) : std::string("none")));
        } else if (command == "problem") {
            auto state = source->state();
            std::string line = std::string("problem ") + problem_name(state.problem);
            if (state.problem == SourceProblem::Waiting) line += ": " + state.message;
            say(line);
        }
    }
    source->stop();
    return 0;
}
