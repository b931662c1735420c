#include "shell/updater/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

extern char** environ;

namespace quorvel::shell::updater {

Result<void> launch_detached(const LaunchRequest& request) {
    std::string program = request.program.string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = request.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: the installer is not ended with the program's terminal or group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the exact file that was verified, never a PATH lookup.
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return AppError::internal(fmt::format("the installer could not be started: {}",
                                              std::system_category().message(rc)));
    }
    return {};
}

void end_process(int code) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    // Not exit(): other threads are still running and must not see statics destroyed.
    _exit(code);
}

}  // namespace quorvel::shell::updater
