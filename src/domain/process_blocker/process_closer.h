// Closes running programs by executable path or name: a polite request first,
// a grace period, then force. Never closes this program itself, nor anything
// that is not the user's own to close.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/periodic_thread.h"
#include "platform/processes.h"

namespace quorvel::domain {

struct ProcessCloserDeps {
    platform::ProcessTable& processes;
    // Paces the grace period's looks; tests scale it down.
    Sleeper& sleeper;
};

// How long a process asked to close may take before it is ended by force, and
// how often it is looked for meanwhile.
inline constexpr std::chrono::milliseconds kCloseGracePeriod{3000};
inline constexpr std::chrono::milliseconds kClosePollInterval{250};

// How a full path names the processes to close. Linux paths are
// case-sensitive: /x/a/prog and /x/A/prog are two programs.
enum class PathMatch {
    // Exactly the path; only while nothing runs at exactly it, any path of the
    // same key, letter case aside. For a caller that holds only a stored key,
    // such as a page's close command: the key is lower-cased, so the program's
    // own path may differ from it in case, and no exact path is known.
    ExactThenKey,
    // Exactly the path, byte for byte, as the foreground reader gave it.
    Exact,
};

// Ends every process of this user whose executable is `path` when `path` names
// a folder, compared as `match` says; or, when `path` is a bare file name, whose
// executable has that file name in any folder, letter case aside. The number
// that ended. With ExactThenKey, paths that are not valid UTF-8 are compared as
// the monitor keys them. Never ends this program, its ancestors, the first
// process, the leader of the user's graphical session or the display server,
// and logs which rule spared a process. Processes are asked deepest in the
// process tree first. Blocks until each has been dealt with. Never fails:
// problems are logged.
uint64_t kill_process_by_path(const ProcessCloserDeps& deps, std::string_view path,
                              PathMatch match = PathMatch::ExactThenKey);
// The same where the platform may have no process list: then nothing ends.
uint64_t kill_process_by_path(platform::ProcessTable* processes, Sleeper& sleeper,
                              std::string_view path, PathMatch match = PathMatch::ExactThenKey);

// The executables of the running processes that `wanted` asks for (asked once
// per path) and that kill_process_by_path would agree to end: this user's, not
// this program, its ancestors, the first process, the leader of the graphical
// session or the display server. Each path once, exactly as the system gives
// it, in the system's order. A wanted process it spares is logged once while
// the same rule keeps it, not at every call.
std::vector<std::string> closable_programs(
    platform::ProcessTable& processes,
    const std::function<bool(std::string_view exe_path)>& wanted);

// The lower-cased file name in `text`, without an icon index such as ",0".
std::string normalize_exe_name(std::string_view text);

// A form of `path` in which spellings of the same file compare equal: either
// separator, "." steps and doubled separators dropped, letter case ignored.
std::string normalize_path_for_compare(std::string_view path);

}  // namespace quorvel::domain
