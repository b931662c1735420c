/*
 * Turns the pid and title of the window in front into a sample, but only for this user's process
 * whose program path can be read.
 */
#include "platform/linux/process_sample.h"

#include <unistd.h>

#include <filesystem>
#include <utility>

#include "platform/linux/proc.h"

namespace quorvel::platform {

std::optional<ForegroundSample> sample_of_process(uint32_t pid, std::string title) {
    if (pid == 0) return std::nullopt;
    // A uid that cannot be read gives none, which never equals getuid, so that pid is refused too.
    if (real_uid_of(pid) != static_cast<uint32_t>(::getuid())) return std::nullopt;
    auto path = program_path_of(pid);
    if (!path || path->empty()) return std::nullopt;
    std::filesystem::path exe(*path);
    ForegroundSample sample;
    sample.exe_path = exe.string();
    sample.exe_stem = exe.stem().string();
    sample.pid = pid;
    sample.title = std::move(title);
    return sample;
}

}  // namespace quorvel::platform
