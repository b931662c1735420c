// Rewrites the hosts file through the privileged helper, started by pkexec:
// the program itself never runs as root for it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/hosts.h"

namespace quorvel::platform {

// Points the launcher elsewhere than the pkexec found on PATH (tests).
inline constexpr const char* kPkexecVariable = "QUORVEL_PKEXEC";

struct HostsHelperLaunch {
    // pkexec; empty when there is none.
    std::string launcher;
    // The helper program; empty when it is not installed.
    std::string helper;
    // A password prompt may stand between; a helper that takes longer is ended.
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
};

// $QUORVEL_PKEXEC, else pkexec on PATH; the helper beside this program (a
// build tree), else where it is installed.
HostsHelperLaunch find_hosts_helper();

// Locates and reads the file through `files`; writes through the helper. A
// missing launcher or helper, and polkit's refusal, answer the same
// permission error as a refused write. The helper's lock record for this user
// is read from `lock_record_path` (none when it is empty).
std::unique_ptr<HostsWriter> make_helper_hosts_writer(std::unique_ptr<HostsFiles> files,
                                                      HostsHelperLaunch launch,
                                                      std::string lock_record_path = "");

}  // namespace quorvel::platform
