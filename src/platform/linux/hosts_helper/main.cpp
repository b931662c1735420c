// quorvel-hosts-helper: rewrites the managed blocklist section of the hosts
// file and nothing else. pkexec starts it as root on behalf of the program:
//
//   quorvel-hosts-helper [--system-root DIR]
//
// It reads the wanted list on standard input (bounded; every name must be a
// plain host name in its normal form), writes the section as the program does
// in-process, and answers one line on standard output, "ok" or
// "error {kind} {message}". Exit status: 0 written, 1 refused or failed, 2 bad
// usage, 3 a file named by a caller other than root (pkexec itself answers 126
// and 127).
//
// Started on another user's behalf, it writes /etc/hosts and no other file:
// --system-root (System32/drivers/etc/hosts under DIR, where the program finds
// the file through $SystemRoot) is taken from root alone. The file is reached
// from "/" one name at a time through folders only root can change, and
// rewritten through the folder that walk opened, so no link or rename of the
// caller's can steer the write onto another file.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/hosts.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/linux/hosts_walk.h"

namespace {

using namespace quorvel;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotRoot = 3;

// Whether root itself asked: run by root directly, or through pkexec by root.
// pkexec names its caller in PKEXEC_UID; anything but a plain 0 there is
// another user.
bool root_asked() {
    if (::getuid() != 0 || ::geteuid() != 0) return false;
    const char* caller = std::getenv("PKEXEC_UID");
    return caller == nullptr || std::string_view(caller) == "0";
}

Result<std::string> read_request() {
    std::string text;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return AppError::from_errno(errno);
        }
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > platform::kHostsHelperMaxRequestBytes) {
            return AppError::invalid(fmt::format("the request is longer than {} bytes",
                                                 platform::kHostsHelperMaxRequestBytes));
        }
    }
}

Result<void> run() {
    QV_TRY(std::string request, read_request());
    QV_TRY(auto entries, platform::decode_hosts_request(request));
    QV_TRY(std::string path, platform::make_hosts_files()->locate());
    QV_TRY(auto walked, platform::walk_to_hosts_file(path));
    auto files = platform::make_walked_hosts_files(std::move(walked), path);
    return platform::rewrite_hosts_file(*files, entries);
}

void answer(const Result<void>& outcome) {
    std::string reply = platform::encode_hosts_reply(outcome);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(022);
    // Only the flag below decides which file is meant, never the environment.
    ::unsetenv("SystemRoot");
    if (argc == 3 && std::strcmp(argv[1], "--system-root") == 0 && argv[2][0] == '/') {
        // Refused before anything is read or opened.
        if (!root_asked()) {
            answer(AppError::permission_denied(fmt::format(
                "only root may name another hosts file than {}", platform::kSystemHostsPath)));
            return kExitNotRoot;
        }
        ::setenv("SystemRoot", argv[2], 1);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--system-root /ABSOLUTE/DIR] < request\n",
                     std::string(platform::kHostsHelperName).c_str());
        return kExitUsage;
    }
    Result<void> outcome = run();
    answer(outcome);
    return outcome ? 0 : kExitFailed;
}
