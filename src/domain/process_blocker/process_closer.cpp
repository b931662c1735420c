#include "domain/process_blocker/process_closer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/text.h"
#include "domain/foreground/program_key.h"

namespace quorvel::domain {

namespace {

// The executable's name as it is built, for when nothing better is known.
constexpr std::string_view kBuiltBinaryName = "quorvel";
constexpr auto kGraceSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(kCloseGracePeriod).count();

std::shared_ptr<spdlog::logger> logger() {
    return log::get("process_blocker");
}

// `text` without an icon index such as ",0" (or a bare trailing comma).
std::string_view without_icon_index(std::string_view text) {
    size_t comma = text.rfind(',');
    if (comma == std::string_view::npos) return text;
    std::string_view rest = text.substr(comma + 1);
    bool icon_index = rest.find_first_not_of("0123456789") == std::string_view::npos;
    return icon_index ? text.substr(0, comma) : text;
}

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

// `quiet`: the fallbacks are not logged (a caller that asks on every poll).
OwnIdentity own_identity(platform::ProcessTable& processes, bool quiet = false) {
    OwnIdentity own;
    own.pid = processes.own_pid();
    auto path = processes.own_exe_path();
    if (path) {
        own.path_form = normalize_path_for_compare(*path);
        return own;
    }
    if (!quiet) {
        logger()->warn(
            "[kill] could not resolve Quorvel's own executable path ({}); the self-protection "
            "guard falls back to a file-name-only comparison",
            path.error().message());
    }
    std::string file_name;
    if (auto arg = processes.own_first_argument()) {
        file_name = std::filesystem::path(*arg).filename().string();
    }
    if (file_name.empty()) {
        if (!quiet) {
            logger()->warn(
                "[kill] argv[0] carried no usable file name; using the built binary name ({}) for "
                "the self-protection guard",
                kBuiltBinaryName);
        }
        file_name = kBuiltBinaryName;
    }
    own.name = normalized_name(file_name);
    return own;
}

// What the caller names: with a folder, that one file; a bare name, that file
// name in any folder. Only a whole path or a whole file name names a program:
// a target that merely begins a folder's or another file's name ("code" in
// "code tools/") must not close whatever lies there.
struct Target {
    std::optional<std::string> path;  // a full path, exactly as given
    std::string key;                  // the full path's program key
    std::string name;                 // the file name, when only a name was given
    PathMatch match = PathMatch::ExactThenKey;
    // A stored key stands for a path of another letter case only while
    // nothing runs at exactly it.
    bool by_key = false;
};

std::optional<Target> target_of(std::string_view path, PathMatch match) {
    std::string text = to_valid_utf8(path);
    std::string name = normalize_exe_name(text);
    if (text.empty() || name.empty()) return std::nullopt;
    Target target;
    target.match = match;
    std::string exact(without_icon_index(trim_unicode(text)));
    if (exact.find_first_of("/\\") == std::string::npos) {
        target.name = std::move(name);
    } else if (match == PathMatch::Exact) {
        // The reader's own bytes: nothing to trim, no icon index, no U+FFFD.
        target.path = std::string(path);
    } else {
        target.key = program_key(exact);
        target.path = std::move(exact);
    }
    return target;
}

bool matches(const Target& target, std::string_view exe_path) {
    if (!target.path) return normalize_exe_name(to_valid_utf8(exe_path)) == target.name;
    if (target.match == PathMatch::Exact) return exe_path == *target.path;
    // Linux paths are case-sensitive: /x/a/prog and /x/A/prog are two programs.
    if (target.by_key) return program_key(exe_path) == target.key;
    return to_valid_utf8(exe_path) == *target.path;
}

bool is_self(const OwnIdentity& own, const platform::ProcessEntry& p) {
    if (p.pid == own.pid) return true;
    if (own.path_form) return normalize_path_for_compare(*p.exe_path) == *own.path_form;
    return !own.name.empty() && normalized_name(p.name) == own.name;
}

using ParentMap = std::unordered_map<uint32_t, uint32_t>;

ParentMap parents_of(const std::vector<platform::ProcessEntry>& snapshot) {
    ParentMap parents;
    for (const auto& p : snapshot) parents[p.pid] = p.parent_pid;
    return parents;
}

// This program's parent, its parent's parent and so on up to the first process.
std::unordered_set<uint32_t> ancestors_of(uint32_t pid, const ParentMap& parents) {
    std::unordered_set<uint32_t> out;
    for (auto it = parents.find(pid); it != parents.end() && it->second != 0;
         it = parents.find(it->second)) {
        if (!out.insert(it->second).second) break;  // a loop in a torn snapshot
    }
    return out;
}

// What the closer must leave alone: the user's graphical session (its leader
// and the display server), this program and its ancestors, the first process,
// and anything not the user's own. A program that merely leads a session of
// its own (started with setsid, as a service or a sandbox) is closed like any
// other.
class Guard {
  public:
    Guard(platform::ProcessTable& processes, const ParentMap& parents)
        : processes_(processes),
          own_uid_(processes.own_uid()),
          ancestors_(ancestors_of(processes.own_pid(), parents)) {}

    // The rule that keeps `p`; none when it may be closed.
    std::optional<std::string_view> spares(const platform::ProcessEntry& p) {
        // Running as root, a signal would reach anyone's process: only ours are ours.
        if (p.uid != own_uid_) return "it belongs to another user";
        if (p.pid == 1) return "it is the first process of the system";
        // Ending a parent takes this program, or the terminal it runs in, down with it.
        if (ancestors_.count(p.pid) != 0) return "it is an ancestor of Quorvel";
        // Ending either ends the user's whole desktop.
        if (!leader_) leader_ = processes_.graphical_session_leader();
        if (*leader_ && p.pid == **leader_) return "it leads the graphical session";
        if (processes_.is_display_server(p.pid)) return "it is the display server";
        return std::nullopt;
    }

  private:
    platform::ProcessTable& processes_;
    const uint32_t own_uid_;
    const std::unordered_set<uint32_t> ancestors_;
    // Asked when a process first needs it.
    std::optional<std::optional<uint32_t>> leader_;
};

void log_spared(const platform::ProcessEntry& p, std::string_view why) {
    logger()->info("[kill] sparing pid {} ({}): {}", p.pid, to_valid_utf8(p.exe_path.value_or("")),
                   why);
}

// The programs closable_programs last spared, by pid, with the rule: one asked
// at every poll logs a program once while the same rule keeps it, not each time.
class SparedNotes {
  public:
    // Logs each of `spared` that was not spared for the same rule last time.
    void log_new(std::vector<std::pair<platform::ProcessEntry, std::string_view>> spared) {
        std::lock_guard lock(mu_);
        std::unordered_map<uint32_t, std::string_view> now;
        for (const auto& [p, why] : spared) {
            auto it = last_.find(p.pid);
            if (it == last_.end() || it->second != why) log_spared(p, why);
            now.emplace(p.pid, why);
        }
        last_ = std::move(now);
    }

  private:
    std::mutex mu_;
    std::unordered_map<uint32_t, std::string_view> last_;
};

// Deepest in the process tree first: a sandbox or launcher that matches as well
// as the app it runs (a Flatpak app's bwrap) is asked after the app, by when it
// has mostly left with it, rather than ignoring the request and being killed
// with the app inside before the app was ever asked.
void children_first(std::vector<std::pair<uint32_t, std::string>>& victims,
                    const ParentMap& parents) {
    auto depth = [&](uint32_t pid) {
        size_t d = 0;
        for (auto it = parents.find(pid);
             it != parents.end() && it->second != 0 && d < parents.size();
             it = parents.find(it->second)) {
            ++d;
        }
        return d;
    };
    std::vector<std::pair<size_t, std::pair<uint32_t, std::string>>> keyed;
    for (auto& victim : victims) keyed.emplace_back(depth(victim.first), std::move(victim));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    victims.clear();
    for (auto& [d, victim] : keyed) victims.push_back(std::move(victim));
}

bool terminate_pid(platform::ProcessTable& processes, uint32_t pid, std::string_view path) {
    switch (processes.terminate(pid)) {
        case platform::TerminateOutcome::Terminated:
            logger()->info("[soft_kill] SIGKILL succeeded for pid {} ({})", pid, path);
            return true;
        case platform::TerminateOutcome::Unreachable:
            logger()->warn("[soft_kill] SIGKILL not sent to pid {}: it is gone or not ours", pid);
            return false;
        case platform::TerminateOutcome::Failed:
            break;
    }
    logger()->warn("[soft_kill] SIGKILL failed for pid {} ({})", pid, path);
    return false;
}

uint64_t close_one(const ProcessCloserDeps& deps, uint32_t pid, std::string_view path) {
    // A close request is a close of each of its windows, or SIGTERM when it
    // has none to ask.
    auto posted = deps.processes.request_close(pid);
    if (posted && *posted == 0) {
        logger()->debug(
            "[soft_kill] pid {} ({}) could not be asked to close; skipping the close request", pid,
            path);
        return terminate_pid(deps.processes, pid, path) ? 1 : 0;
    }
    if (posted) {
        logger()->info(
            "[soft_kill] sent {} close request(s) (window close, else SIGTERM) to pid {} ({}); "
            "waiting up to {}s for graceful exit",
            *posted, pid, path, kGraceSeconds);
    } else {
        logger()->warn("[soft_kill] could not ask pid {} ({}) to close; falling back to SIGKILL",
                       pid, path);
    }
    // The grace period is counted in the sleeper's steps rather than read off a
    // clock, so a scaled sleeper shortens it whole and the number of looks stays.
    std::chrono::milliseconds waited{0};
    while (true) {
        if (waited >= kCloseGracePeriod) {
            logger()->info(
                "[soft_kill] pid {} ({}) did not exit after {}s; falling back to SIGKILL", pid,
                path, kGraceSeconds);
            return terminate_pid(deps.processes, pid, path) ? 1 : 0;
        }
        deps.sleeper.sleep_for(kClosePollInterval);
        waited += kClosePollInterval;
        if (!deps.processes.is_present(pid)) {
            logger()->info("[soft_kill] pid {} ({}) exited gracefully after the close request", pid,
                           path);
            return 1;
        }
    }
}

}  // namespace

std::string normalize_exe_name(std::string_view text) {
    std::string lower = to_lower_unicode(without_icon_index(text));
    size_t sep = lower.find_last_of("/\\");
    std::string_view name = sep == std::string::npos ? std::string_view(lower)
                                                     : std::string_view(lower).substr(sep + 1);
    return std::string(trim_unicode(name));
}

std::string normalize_path_for_compare(std::string_view path) {
    std::string text = to_valid_utf8(path);
    std::vector<std::string> pieces;
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) pieces.emplace_back("\\");
    size_t start = 0;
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

uint64_t kill_process_by_path(const ProcessCloserDeps& deps, std::string_view path,
                              PathMatch match) {
    std::vector<platform::ProcessEntry> snapshot = deps.processes.snapshot();
    OwnIdentity own = own_identity(deps.processes);

    auto target = target_of(path, match);
    if (!target) return 0;
    if (target->path && match == PathMatch::ExactThenKey) {
        target->by_key = std::none_of(snapshot.begin(), snapshot.end(), [&](const auto& p) {
            return p.exe_path && matches(*target, *p.exe_path);
        });
    }
    const ParentMap parents = parents_of(snapshot);
    Guard guard(deps.processes, parents);

    std::vector<std::pair<uint32_t, std::string>> victims;
    for (const auto& p : snapshot) {
        if (!p.exe_path || p.exe_path->empty()) continue;
        if (!matches(*target, *p.exe_path)) continue;
        // Logged and kept as text: a Linux path is bytes.
        std::string exe = to_valid_utf8(*p.exe_path);
        if (is_self(own, p)) {
            logger()->warn("[kill] refusing to terminate pid {} ({}): it is Quorvel itself", p.pid,
                           exe);
            continue;
        }
        if (auto why = guard.spares(p)) {
            log_spared(p, *why);
            continue;
        }
        victims.emplace_back(p.pid, std::move(exe));
    }
    snapshot.clear();
    children_first(victims, parents);

    uint64_t ended = 0;
    for (const auto& [pid, exe] : victims) ended += close_one(deps, pid, exe);
    return ended;
}

std::vector<std::string> closable_programs(platform::ProcessTable& processes,
                                           const std::function<bool(std::string_view)>& wanted) {
    std::vector<platform::ProcessEntry> snapshot = processes.snapshot();
    static SparedNotes notes;
    OwnIdentity own = own_identity(processes, /*quiet=*/true);
    Guard guard(processes, parents_of(snapshot));
    // Asked once per path; some checks below read files, so they come last.
    std::unordered_map<std::string, bool> is_wanted;
    std::unordered_set<std::string> taken;
    std::vector<std::string> out;
    std::vector<std::pair<platform::ProcessEntry, std::string_view>> spared;
    for (const auto& p : snapshot) {
        if (!p.exe_path || p.exe_path->empty() || taken.count(*p.exe_path) != 0) continue;
        auto [it, first] = is_wanted.try_emplace(*p.exe_path, false);
        if (first) it->second = wanted(*p.exe_path);
        if (!it->second) continue;
        if (is_self(own, p)) {
            spared.emplace_back(p, "it is Quorvel itself");
            continue;
        }
        if (auto why = guard.spares(p)) {
            spared.emplace_back(p, *why);
            continue;
        }
        taken.insert(*p.exe_path);
        out.push_back(*p.exe_path);
    }
    notes.log_new(std::move(spared));
    return out;
}

uint64_t kill_process_by_path(platform::ProcessTable* processes, Sleeper& sleeper,
                              std::string_view path, PathMatch match) {
    if (processes == nullptr) return 0;
    return kill_process_by_path(ProcessCloserDeps{*processes, sleeper}, path, match);
}

}  // namespace quorvel::domain
