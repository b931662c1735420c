// A forked child with a mount namespace of its own, where scratch folders or
// files are bind-mounted over the machine's (/etc, /run, /etc/hosts), so that
// a test as root can run what writes there and leave the machine's own alone.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorvel::test {

inline bool can_unshare_mounts() {
    return ::geteuid() == 0 && std::filesystem::exists("/proc/self/ns/mnt");
}

// Runs `body` in the child once every (scratch, over) pair is mounted; answers
// what the body answered, or why it did not run. The child is bounded by an
// alarm, so a hung body cannot hold the test.
inline std::string in_mount_namespace(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& mounts,
    const std::function<std::string()>& body, unsigned alarm_seconds = 100) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(out[0]);
        ::alarm(alarm_seconds);
        std::string said;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            said = fmt::format("no mount namespace: {}", std::strerror(errno));
        } else {
            for (const auto& [scratch, over] : mounts) {
                if (::mount(scratch.c_str(), over.c_str(), nullptr, MS_BIND | MS_REC, nullptr) !=
                    0) {
                    said = fmt::format("mounting over {}: {}", over.string(), std::strerror(errno));
                }
            }
            if (said.empty()) said = body();
        }
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "the namespace's child was killed: " + said;
    return said;
}

}  // namespace quorvel::test
