#include "shell/updater/launch.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/this_process.h"

namespace quorvel::shell::updater {

Result<void> launch_detached(const LaunchRequest& request) {
    // Its own session: the installer is not ended with the program's terminal or group.
    auto started = platform::start_detached(request.program, request.args);
    if (!started) {
        return AppError::internal(
            fmt::format("the installer could not be started: {}", started.error().message()));
    }
    return {};
}

void end_process(int code) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    // Not exit(): other threads are still running and must not see statics destroyed.
    std::_Exit(code);
}

}  // namespace quorvel::shell::updater
