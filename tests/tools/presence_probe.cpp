// One presence source run alone, for the runs under real compositors and
// buses: it prints the source's start and every change of what it says of the
// user, and takes a new away threshold on standard input.
//   presence_probe SOURCE AWAY_AFTER_MS
// Lines out:  started none|not_offered|lost
//             absence present|idle|locked|asleep|switched_out inhibited=0|1
//             lost
// Lines in:   away_after MS
#include <iostream>
#include <mutex>
#include <string>

#include "platform/linux/presence_sources.h"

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
    if (argc != 3) {
        std::cerr << "usage: presence_probe SOURCE AWAY_AFTER_MS\n";
        return 2;
    }
    auto source = quorvel::platform::make_presence_source(argv[1]);
    if (!source) {
        std::cerr << "no source named " << argv[1] << "\n";
        return 2;
    }
    std::string last;
    std::mutex report_mu;
    auto report = [&] {
        std::lock_guard lock(report_mu);
        std::string line;
        if (source->problem() == SourceProblem::Lost) {
            line = "lost";
        } else {
            line = std::string("absence ") +
                   std::string(quorvel::platform::absence_name(source->absence())) +
                   " inhibited=" + (source->idle_inhibited() ? "1" : "0");
        }
        if (line == last) return;
        last = line;
        say(line);
    };
    SourceProblem started = source->start(std::chrono::milliseconds(std::stoll(argv[2])), report);
    say(std::string("started ") + problem_name(started));
    if (started != SourceProblem::None) return 1;
    report();
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command.rfind("away_after ", 0) == 0) {
            source->set_away_after(std::chrono::milliseconds(std::stoll(command.substr(11))));
            report();
        }
    }
    source->stop();
    return 0;
}
