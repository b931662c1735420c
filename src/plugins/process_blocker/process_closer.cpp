/*
 * Closes every process whose executable matches a given path. The process table is snapshotted,
 * and each entry is matched by its whole lower-cased path or by its file name; the program's own
 * process is passed over. Then, one victim at a time, a close request goes to its windows,
 * presence is polled through the sleeper for the grace period, and the process is terminated if it
 * is still there. Helpers repair UTF-8 and put paths and file names into one comparable form. The
 * program's own identity is its pid plus its path, or a file name when the path is unknown.
 */
#include "plugins/process_blocker/process_closer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

#include "common/log.h"
#include "common/text.h"

namespace quorvel::plugins {

namespace {

// The executable's name as it is built, for when nothing better is known.
constexpr std::string_view kBuiltBinaryName = "quorvel";
// Whole seconds of the grace period, used only in log text; duration_cast truncates, so e.g. 2500
// ms would log as 2.
constexpr auto kGraceSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(kCloseGracePeriod).count();

std::shared_ptr<spdlog::logger> logger() {
    return log::get("process_blocker");
}

// U8_NEXT sets `c` negative on an ill-formed sequence, so the first bad sequence ends the scan
// with false; an empty string counts as valid.
bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < len;) {
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) return false;
    }
    return true;
}

// `text` with each ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text) {
    // Valid text is copied whole without a second pass.
    if (is_valid_utf8(text)) return std::string(text);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    std::string out;
    // Each well-formed sequence is copied byte for byte; each ill-formed one, however many bytes
    // U8_NEXT consumed for it, becomes one three-byte U+FFFD.
    for (int32_t i = 0; i < len;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
    }
    return out;
}

// The UTF-8 is repaired first, so the Unicode trim and lower-casing always see valid text.
std::string normalized_name(std::string_view name) {
    return to_lower_unicode(trim_unicode(to_valid_utf8(name)));
}

struct OwnIdentity {
    uint32_t pid = 0;
    // The comparison form of the own executable's path, when the system gave it.
    std::optional<std::string> path_form;
    // Only set while the path is unknown.
    std::string name;
};

// Prefers the executable's full path. Only when the table cannot give it does it fall back to
// argv[0]'s file name, and then to the built binary name.
OwnIdentity own_identity(platform::ProcessTable& processes) {
    OwnIdentity own;
    own.pid = processes.own_pid();
    auto path = processes.own_exe_path();
    if (path) {
        own.path_form = normalize_path_for_compare(*path);
        return own;
    }
    logger()->warn(
        "[kill] could not resolve Quorvel's own executable path ({}); the self-protection guard "
        "falls back to a file-name-only comparison",
        path.error().message());
    std::string file_name;
    if (auto arg = processes.own_first_argument()) {
        // filename() of a path ending in a separator is empty, which leads to the built-name
        // fallback below.
        file_name = std::filesystem::path(*arg).filename().string();
    }
    if (file_name.empty()) {
        logger()->warn(
            "[kill] argv[0] carried no usable file name; using the built binary name ({}) for the "
            "self-protection guard",
            kBuiltBinaryName);
        file_name = kBuiltBinaryName;
    }
    own.name = normalized_name(file_name);
    return own;
}

// Only the whole path or the whole file name names a program: a target that
// merely begins a folder's or another file's name ("code" in "code tools/")
// must not close whatever lies there.
bool matches(std::string_view exe_path, std::string_view lower_path, std::string_view target) {
    // The target is the file name of the requested path, so a process with the same file name in
    // any other folder matches as well: a target from '/opt/a/code' also matches '/usr/bin/Code'.
    return to_lower_unicode(exe_path) == lower_path || normalize_exe_name(exe_path) == target;
}

bool is_self(const OwnIdentity& own, const platform::ProcessEntry& p) {
    // The own pid is always self. With a known own path, only the path forms are compared and the
    // name is not consulted. The caller has already skipped entries with no exe path, so the
    // dereference holds.
    if (p.pid == own.pid) return true;
    if (own.path_form) return normalize_path_for_compare(*p.exe_path) == *own.path_form;
    return !own.name.empty() && normalized_name(p.name) == own.name;
}

// True only for Terminated; Unreachable and Failed both log a warning and give false.
bool terminate_pid(platform::ProcessTable& processes, uint32_t pid, std::string_view path) {
    switch (processes.terminate(pid)) {
        case platform::TerminateOutcome::Terminated:
            logger()->info("[soft_kill] TerminateProcess succeeded for pid {} ({})", pid, path);
            return true;
        case platform::TerminateOutcome::Unreachable:
            logger()->warn("[soft_kill] OpenProcess(PROCESS_TERMINATE) failed for pid {}", pid);
            return false;
        case platform::TerminateOutcome::Failed:
            break;
    }
    logger()->warn("[soft_kill] TerminateProcess failed for pid {} ({})", pid, path);
    return false;
}

// Gives 1 when the process ended, whether gracefully or by termination, and 0 otherwise.
// request_close answers how many top-level windows were sent the close message, or an empty result
// when enumeration failed.
uint64_t close_one(const ProcessCloserDeps& deps, uint32_t pid, std::string_view path) {
    auto posted = deps.processes.request_close(pid);
    // With no window to close there is no graceful path, so it terminates at once without waiting.
    if (posted && *posted == 0) {
        logger()->debug("[soft_kill] pid {} ({}) has no top-level windows; skipping WM_CLOSE", pid,
                        path);
        return terminate_pid(deps.processes, pid, path) ? 1 : 0;
    }
    if (posted) {
        logger()->info(
            "[soft_kill] broadcast WM_CLOSE to {} top-level window(s) of pid {} ({}); waiting up "
            "to "
            "{}s for graceful exit",
            *posted, pid, path, kGraceSeconds);
    } else {
        logger()->warn(
            "[soft_kill] EnumWindows failed for pid {} ({}); falling back to "
            "TerminateProcess",
            pid, path);
    }
    // The grace period is counted in the sleeper's steps rather than read off a
    // clock, so a scaled sleeper shortens it whole and the number of looks stays.
    std::chrono::milliseconds waited{0};
    // The check comes before each sleep. With, e.g., a 5000 ms grace and a 250 ms interval, the
    // loop sleeps 20 times and looks for the process after each sleep; then waited reaches 5000
    // and it terminates.
    while (true) {
        if (waited >= kCloseGracePeriod) {
            logger()->info(
                "[soft_kill] pid {} ({}) did not exit after {}s; falling back to TerminateProcess",
                pid, path, kGraceSeconds);
            return terminate_pid(deps.processes, pid, path) ? 1 : 0;
        }
        deps.sleeper.sleep_for(kClosePollInterval);
        waited += kClosePollInterval;
        if (!deps.processes.is_present(pid)) {
            logger()->info("[soft_kill] pid {} ({}) exited gracefully after WM_CLOSE", pid, path);
            return 1;
        }
    }
}

}  // namespace

// Lower-cases, drops a trailing ',<digits>' icon index, keeps what follows the last slash or
// backslash, then trims: 'C:\App\Foo.EXE,0' gives 'foo.exe'. A comma followed by a non-digit stays
// in the name. A bare trailing comma is dropped too, since an empty rest has no non-digit.
std::string normalize_exe_name(std::string_view text) {
    std::string lower = to_lower_unicode(text);
    size_t comma = lower.rfind(',');
    if (comma != std::string::npos) {
        std::string_view rest = std::string_view(lower).substr(comma + 1);
        bool icon_index = rest.find_first_not_of("0123456789") == std::string_view::npos;
        if (icon_index) lower.resize(comma);
    }
    size_t sep = lower.find_last_of("/\\");
    std::string_view name = sep == std::string::npos ? std::string_view(lower)
                                                     : std::string_view(lower).substr(sep + 1);
    return std::string(trim_unicode(name));
}

// Repairs UTF-8, splits on both separators, drops empty and '.' parts, lower-cases each part and
// joins them with backslashes, so separator style, repeated separators and letter case do not
// matter; '..' stays as a part.
std::string normalize_path_for_compare(std::string_view path) {
    std::string text = to_valid_utf8(path);
    std::vector<std::string> pieces;
    // A leading separator adds a lone backslash piece, so '/usr/./Bin//x' becomes two backslashes
    // followed by 'usr\bin\x'.
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) pieces.emplace_back("\\");
    size_t start = 0;
    // The `<=` lets the part after the last separator be taken; start then passes the size and the
    // loop ends.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        std::string_view part = std::string_view(text).substr(start, end - start);
        if (!part.empty() && part != ".") pieces.push_back(to_lower_unicode(part));
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += '\\';
        out += pieces[i];
    }
    return out;
}

uint64_t kill_process_by_path(const ProcessCloserDeps& deps, std::string_view path) {
    std::vector<platform::ProcessEntry> snapshot = deps.processes.snapshot();
    OwnIdentity own = own_identity(deps.processes);

    std::string lower_path = to_lower_unicode(path);
    std::string target = normalize_exe_name(path);
    // An empty path, or one that leaves no file name such as 'C:\dir\', closes nothing.
    if (path.empty() || target.empty()) return 0;

    std::vector<std::pair<uint32_t, std::string>> victims;
    for (const auto& p : snapshot) {
        // Processes whose path is unknown, empty or ill-formed UTF-8 are never closed.
        if (!p.exe_path || p.exe_path->empty() || !is_valid_utf8(*p.exe_path)) continue;
        if (!matches(*p.exe_path, lower_path, target)) continue;
        if (is_self(own, p)) {
            logger()->warn("[kill] refusing to terminate pid {} ({}): it is Quorvel itself", p.pid,
                           *p.exe_path);
            continue;
        }
        victims.emplace_back(p.pid, *p.exe_path);
    }
    // All victims are chosen before any is closed, and the snapshot is freed before the closes,
    // each of which can block for the grace period.
    snapshot.clear();

    uint64_t ended = 0;
    // Closes run one after another, so several matches can each wait out the grace period in turn;
    // the sum counts the processes that ended.
    for (const auto& [pid, exe] : victims) ended += close_one(deps, pid, exe);
    return ended;
}

uint64_t kill_process_by_path(platform::ProcessTable* processes, Sleeper& sleeper,
                              std::string_view path) {
    // A null process table closes nothing.
    if (processes == nullptr) return 0;
    return kill_process_by_path(ProcessCloserDeps{*processes, sleeper}, path);
}

}  // namespace quorvel::plugins
