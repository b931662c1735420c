// What this machine offers the companion browser extension, per browser: the
// browser itself, the extension installed for every user, and a native
// messaging host manifest through which the extension finds this program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quorvel::platform {

struct BrowserSetup {
    std::string id;
    std::string name;
    bool found = false;
    bool system_install = false;
    bool native_host = false;
};

// Every browser we know, in a fixed order, found on this machine or not.
std::vector<BrowserSetup> browser_setups();

// Per-user host manifests for a copy without the package: written for each
// browser whose per-user folder is there, unless the system-wide manifest
// already leads to a host program that exists. A failure is returned for the
// caller to log; the other browsers are still written.
Result<void> install_user_native_hosts(const std::filesystem::path& host_program);

// Where this copy's host program is: beside the running program in a build
// tree, else where it was configured to be installed. None when missing.
std::optional<std::filesystem::path> native_host_program();

// Where the browsers and their files are looked for: this system's folders,
// or a test's.
struct BrowserRoots {
    std::filesystem::path usr = "/usr";
    std::filesystem::path etc = "/etc";
    std::filesystem::path home;
    // $XDG_CONFIG_HOME, else home/.config: where Chromium-based browsers keep
    // their per-user folders (and Firefox its newer profiles).
    std::filesystem::path config;
    // Colon-separated folders the browsers' programs are looked up in.
    std::string path_env;

    static BrowserRoots of_this_system();
};

std::vector<BrowserSetup> browser_setups(const BrowserRoots& roots);
Result<void> install_user_native_hosts(const std::filesystem::path& host_program,
                                       const BrowserRoots& roots);

// The host program beside `own_program`, else `installed`; none when neither
// is an executable file.
std::optional<std::filesystem::path> native_host_program(const std::filesystem::path& own_program,
                                                         const std::filesystem::path& installed);

// The host manifest a browser of the family of `browser_id` ("firefox", or
// any Chromium-based one) reads, naming `host_program`.
std::string native_host_manifest(std::string_view browser_id,
                                 const std::filesystem::path& host_program);

}  // namespace quorvel::platform
