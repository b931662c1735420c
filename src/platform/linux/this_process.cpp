#include "platform/this_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quorvel::platform {

namespace {

volatile sig_atomic_t g_stop_requested = 0;

}  // namespace

uint32_t own_process_id() {
    return static_cast<uint32_t>(::getpid());
}

uint32_t own_user_id() {
    return static_cast<uint32_t>(::geteuid());
}

bool process_has_ended(uint32_t pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

Result<void, std::error_code> start_detached(const std::filesystem::path& program,
                                             const std::vector<std::string>& args) {
    std::string path = program.string();
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the exact file, never a PATH lookup.
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::error_code(rc, std::system_category());
    return {};
}

void wait_for_input_end_or_stop_request() {
    struct sigaction sa {};
    sa.sa_handler = [](int) { g_stop_requested = 1; };
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    while (!g_stop_requested) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 200) == 1) {
            char buf[256];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
        }
    }
}

}  // namespace quorvel::platform
