// quorvel-native-host: the native messaging host the browsers start for the
// companion extension, as the user, with its manifest's path or the
// extension's origin as arguments (not needed here).
//
// It answers each framed message on standard input in turn until the input
// ends: {"ask":"link"} with the port and key of the Quorvel running for this
// user, asked over the link socket in the user's private runtime folder. The
// key goes to standard output and nowhere else; standard output carries
// nothing but framed answers, diagnostics go to standard error, which the
// browsers keep in their own log. Exit status: 0 at the end of input, 1 when
// the input could not be read on (after an error answer where one fits).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/extension_link.h"
#include "platform/native_messaging.h"
#include "platform/single_instance.h"

namespace {

using namespace quorvel;
namespace nm = platform::native_messaging;

void note(std::string_view text) {
    std::fprintf(stderr, "quorvel-native-host: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

int main() {
    // A browser that went away closes our output: end on the failed write
    // instead of a signal.
    ::signal(SIGPIPE, SIG_IGN);
    const auto socket_path = platform::runtime_dir() / platform::extension_link::kSocketName;
    while (true) {
        auto message = nm::read_frame(STDIN_FILENO);
        if (!message) {
            note(message.error().message);
            if (message.error().kind == nm::FrameError::Kind::TooLong) {
                (void)nm::write_frame(STDOUT_FILENO, Json{{"error", message.error().message}});
            }
            return 1;
        }
        if (!*message) return 0;
        auto reply = nm::answer(**message, [&] { return nm::ask_running_program(socket_path); });
        if (auto said = reply.message.find("error"); said != reply.message.end()) {
            note(said->get<std::string>());
        }
        if (!nm::write_frame(STDOUT_FILENO, reply.message)) {
            note("the browser no longer reads the answers");
            return 1;
        }
        if (reply.last) return 1;
    }
}
