// The running processes: who they are, asking them to close, ending them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quorvel::platform {

struct ProcessEntry {
    uint32_t pid = 0;
    // The executable's file name as the system reports it.
    std::string name;
    // The executable's full path as the system gives it (bytes, not always
    // valid UTF-8), or for a sandboxed app its launcher's; none when the
    // system will not tell it.
    std::optional<std::string> exe_path;
    // The real user id; none when it cannot be told.
    std::optional<uint32_t> uid;
    // 0 when unknown.
    uint32_t parent_pid = 0;
};

// Asks a program's top-level windows to close, the way the desktop's close
// button does.
class WindowCloser {
  public:
    virtual ~WindowCloser() = default;
    // Posts a close request to every top-level window of `pid`, hidden ones
    // too; the number posted, or none when the windows could not be listed.
    virtual std::optional<uint32_t> close_windows_of(uint32_t pid) = 0;
};

enum class TerminateOutcome {
    Terminated,
    Unreachable,  // gone already, or not ours to end
    Failed,
};

class ProcessTable {
  public:
    virtual ~ProcessTable() = default;

    // Every running process, in the system's order.
    virtual std::vector<ProcessEntry> snapshot() = 0;
    // Whether `pid` still names a live process.
    virtual bool is_present(uint32_t pid) = 0;

    virtual uint32_t own_pid() = 0;
    // The path of this program's executable; the error says why it is unknown.
    virtual Result<std::string> own_exe_path() = 0;
    // The first word of this program's command line, if any.
    virtual std::optional<std::string> own_first_argument() = 0;
    // The real user id this program runs as: only its processes are ours to end.
    virtual uint32_t own_uid() = 0;
    // Whether `pid` serves the desktop's display: ending it ends every window.
    virtual bool is_display_server(uint32_t pid) = 0;
    // The process that leads the user's graphical session: ending it ends the
    // login. None when it cannot be told.
    virtual std::optional<uint32_t> graphical_session_leader() = 0;

    // A gentle request to exit: the number of close requests posted (0 when
    // the process has nothing to ask), or none when asking failed. A process of
    // another user is never asked.
    virtual std::optional<uint32_t> request_close(uint32_t pid) = 0;
    // Ends `pid` by force; a process of another user is Unreachable.
    virtual TerminateOutcome terminate(uint32_t pid) = 0;

    // The ids of the running processes, in the system's order, listed without
    // looking into any of them: far cheaper than snapshot(), for a caller that
    // only wants what is new since it last looked. None where this table has
    // no such listing.
    virtual std::optional<std::vector<uint32_t>> pids() { return std::nullopt; }
    // The path `pid` is known by, as snapshot() gives it in exe_path; none when
    // it is gone or the system will not tell.
    virtual std::optional<std::string> program_path(uint32_t pid) {
        for (ProcessEntry& p : snapshot()) {
            if (p.pid == pid) return std::move(p.exe_path);
        }
        return std::nullopt;
    }
};

// The processes of the system this program runs on. `windows` asks windows to
// close; without it, a process is asked to exit in the system's own way.
std::unique_ptr<ProcessTable> make_process_table(std::shared_ptr<WindowCloser> windows = nullptr);

}  // namespace quorvel::platform
