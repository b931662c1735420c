// The system's hosts file: where it lies and the few file operations the
// website blocker's rewrite needs, each answering the system's own failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quorvel::platform {

// Where Linux keeps its hosts file.
inline constexpr std::string_view kSystemHostsPath = "/etc/hosts";

// A failed file operation, as the system worded it.
struct HostsIoError {
    // The system refused access (needs administrator or root rights).
    bool permission_denied = false;
    // The system's text, e.g. "Permission denied (os error 13)".
    std::string text;
};

class HostsFiles {
  public:
    virtual ~HostsFiles() = default;

    // The hosts file's path: System32/drivers/etc/hosts under $SystemRoot when
    // that is set, else this system's own file. Fails with
    // Internal "%SystemRoot% not set" when there is neither.
    virtual Result<std::string> locate() = 0;
    // Whether the path's metadata can be read.
    virtual bool exists(const std::string& path) = 0;
    virtual Result<std::string, HostsIoError> read(const std::string& path) = 0;
    // Creates or truncates `temp_path`, writes every byte, flushes it to disk
    // and closes it. The file takes the permission bits and owner of
    // `like_path`, so the rename that follows changes neither.
    virtual Result<void, HostsIoError> write_temp(const std::string& temp_path,
                                                  std::string_view bytes,
                                                  const std::string& like_path) = 0;
    // Puts `from` in place of `to` in one step, then flushes their folder.
    virtual Result<void, HostsIoError> replace(const std::string& from, const std::string& to) = 0;
    // Deletes a file; failures are of no interest.
    virtual void remove(const std::string& path) = 0;
    // This process's id, which names the temporary file.
    virtual uint32_t process_id() = 0;
};

// The real file system. Without $SystemRoot the file is `fallback_path`; an
// empty one makes locating fail as on a system without $SystemRoot.
std::unique_ptr<HostsFiles> make_hosts_files(
    std::string fallback_path = std::string(kSystemHostsPath));

}  // namespace quorvel::platform
