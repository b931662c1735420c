// One presence source run alone, or the session's reader over one idle
// source, for the runs under real compositors and buses: it prints the start
// and every change of what it says of the user, and takes a new away
// threshold on standard input.
//   presence_probe SOURCE AWAY_AFTER_MS
//   presence_probe session IDLE_SOURCE AWAY_AFTER_MS
// The first runs SOURCE alone:
// Lines out:  started none|not_offered|lost
//             absence present|idle|locked|asleep|switched_out inhibited=0|1
//             lost
// The second joins IDLE_SOURCE with every session-state source this session
// offers, as the program does:
// Lines out:  sources NAME+NAME...   (those serving once started; empty for none)
//             absence present|idle|locked|asleep|switched_out
// Lines in:   away_after MS
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/linux/presence_sources.h"
#include "platform/linux/session_presence.h"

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

// Calls `set` with each "away_after MS" on standard input, until its end.
template <typename Set>
void follow_input(const Set& set) {
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command.rfind("away_after ", 0) == 0) {
            set(std::chrono::milliseconds(std::stoll(command.substr(11))));
        }
    }
}

int run_session(std::string_view idle_name, std::chrono::milliseconds away_after) {
    using namespace quorvel::platform;
    // Before the reader: its sources may report until it is gone.
    std::string last;
    std::mutex report_mu;
    bool started = false;
    SessionPresence presence(SessionPresenceOptions{
        .idle_order = {idle_name},
        .state_names = session_state_source_names(),
        .make = [](std::string_view name) { return make_presence_source(name); },
    });
    auto report = [&] {
        std::lock_guard lock(report_mu);
        // The lines before "sources" would be the start's own.
        if (!started) return;
        std::string line = "absence " + std::string(absence_name(presence.absence()));
        if (line == last) return;
        last = line;
        say(line);
    };
    presence.on_change(report);
    // Sources start inside the first configure that turns counting on.
    presence.configure(true, away_after);
    say("sources " + presence.source_names());
    {
        std::lock_guard lock(report_mu);
        started = true;
    }
    report();
    follow_input([&](std::chrono::milliseconds ms) {
        presence.configure(true, ms);
        report();
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "session") {
        return run_session(argv[2], std::chrono::milliseconds(std::stoll(argv[3])));
    }
    if (argc != 3) {
        std::cerr << "usage: presence_probe SOURCE AWAY_AFTER_MS\n"
                     "       presence_probe session IDLE_SOURCE AWAY_AFTER_MS\n";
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
    follow_input([&](std::chrono::milliseconds ms) {
        source->set_away_after(ms);
        report();
    });
    source->stop();
    return 0;
}
