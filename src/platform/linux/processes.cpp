// Linux: the process list from /proc; close requests through the desktop's
// windows when a window closer is given, else SIGTERM; SIGKILL by force. Only
// this user's processes are ever signalled, even when running as root.
#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "platform/linux/env_lookup.h"
#include "platform/linux/graphical_session.h"
#include "platform/linux/proc.h"
#include "platform/linux/regular_file.h"

namespace quorvel::platform {

namespace {

std::string base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The fields of /proc/PID/stat that matter here.
struct StatLine {
    std::string comm;
    char state = '?';
    uint32_t parent_pid = 0;
    uint32_t session = 0;
};

std::optional<StatLine> read_stat(const std::string& proc_dir) {
    // A process that ends between the listing and this read is not listed.
    auto text = read_regular_file(proc_dir + "/stat", kMaxProcFileBytes);
    if (!text) return std::nullopt;
    // The name sits in parentheses and may hold any byte, ')' included.
    size_t open = text->find('(');
    size_t close = text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    StatLine line;
    line.comm = text->substr(open + 1, close - open - 1);
    // After the name: state, parent, process group, session.
    std::istringstream rest(text->substr(close + 1));
    uint32_t group = 0;
    rest >> line.state >> line.parent_pid >> group >> line.session;
    return line;
}

// kill() reads 0 and negative ids as process groups: never send those.
bool is_single_pid(uint32_t pid) {
    return pid > 0 && pid <= static_cast<uint32_t>(INT32_MAX);
}

// Sends `sig` to `pid` only while it runs as this user: 0, or the errno. The
// owner is checked through a process descriptor, so a pid that was reused by
// another user's process in between is not the one signalled.
int signal_own(uint32_t pid, int sig) {
    if (!is_single_pid(pid)) return ESRCH;
    const uint32_t own = static_cast<uint32_t>(::getuid());
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        if (errno != ENOSYS) return errno;
        // A kernel without process descriptors: check, then send.
        if (real_uid_of(pid) != own) return EPERM;
        return ::kill(static_cast<pid_t>(pid), sig) == 0 ? 0 : errno;
    }
    int error = 0;
    if (real_uid_of(pid) != own) {
        error = EPERM;
    } else if (::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) != 0) {
        error = errno;
    }
    ::close(fd);
    return error;
}

// A busy machine lists tens of thousands of sockets, about a hundred bytes each.
constexpr size_t kMaxSocketListBytes = 64 * 1024 * 1024;

// A display server's socket: an X server's (/tmp/.X11-unix/XN, or its abstract
// twin) or a Wayland compositor's (wayland-N in the runtime folder).
bool is_display_socket(std::string_view path) {
    if (path.starts_with("/tmp/.X11-unix/X")) return true;
    std::string_view name = path.substr(path.rfind('/') + 1);
    return path.starts_with('/') && name.starts_with("wayland-") && !name.ends_with(".lock");
}

// The socket inodes ("socket:[N]") on which a display server listens for clients.
std::unordered_set<std::string> display_listening_sockets() {
    std::unordered_set<std::string> out;
    auto text = read_regular_file("/proc/net/unix", kMaxSocketListBytes);
    if (!text) return out;
    std::istringstream in(std::move(*text));
    std::string line;
    std::getline(in, line);  // the header
    constexpr unsigned long kAcceptsConnections = 0x10000;
    while (std::getline(in, line)) {
        // Num RefCount Protocol Flags Type St Inode [Path]
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (path.starts_with('@')) path.erase(0, 1);  // the abstract twin of the file
        if (!is_display_socket(path)) continue;
        if ((std::strtoul(flags.c_str(), nullptr, 16) & kAcceptsConnections) == 0) continue;
        out.insert("socket:[" + inode + "]");
    }
    return out;
}

bool is_gone_state(char state) {
    return state == 'Z' || state == 'X' || state == 'x';
}

std::optional<std::string> first_argument(const std::string& proc_dir) {
    auto text = read_regular_file(proc_dir + "/cmdline", kMaxProcFileBytes);
    if (!text || text->empty()) return std::nullopt;
    std::string first = text->substr(0, text->find('\0'));
    if (first.empty()) return std::nullopt;
    return first;
}

std::optional<uint32_t> parse_pid(std::string_view word) {
    uint32_t pid = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), pid);
    if (ec != std::errc() || end != word.data() + word.size() || pid == 0) return std::nullopt;
    return pid;
}

class ProcProcessTable final : public ProcessTable {
  public:
    explicit ProcProcessTable(std::shared_ptr<WindowCloser> windows)
        : windows_(std::move(windows)) {}

    std::vector<ProcessEntry> snapshot() override {
        std::vector<ProcessEntry> out;
        DIR* dir = ::opendir("/proc");
        if (dir == nullptr) return out;
        while (const dirent* entry = ::readdir(dir)) {
            auto pid = parse_pid(entry->d_name);
            if (!pid) continue;
            std::string proc_dir = "/proc/" + std::to_string(*pid);
            auto stat = read_stat(proc_dir);
            // Gone since the listing, or a zombie waiting for its parent.
            if (!stat || is_gone_state(stat->state)) continue;
            ProcessEntry p;
            p.pid = *pid;
            p.uid = real_uid_of(*pid);
            p.parent_pid = stat->parent_pid;
            // A sandboxed app by its launcher, as the foreground window names it.
            if (auto exe = program_path_of(*pid)) {
                p.exe_path = std::move(*exe);
                p.name = base_name(*p.exe_path);
            } else if (auto arg = first_argument(proc_dir)) {
                // Another user's process: its command line is still readable,
                // and unlike the short name it is not cut at 15 bytes.
                p.name = base_name(*arg);
            } else {
                p.name = stat->comm;
            }
            out.push_back(std::move(p));
        }
        ::closedir(dir);
        return out;
    }

    bool is_present(uint32_t pid) override {
        auto stat = read_stat("/proc/" + std::to_string(pid));
        return stat && !is_gone_state(stat->state);
    }

    uint32_t own_pid() override { return static_cast<uint32_t>(::getpid()); }

    Result<std::string> own_exe_path() override { return program_path_of(own_pid()); }

    std::optional<std::string> own_first_argument() override {
        return first_argument("/proc/self");
    }

    uint32_t own_uid() override { return static_cast<uint32_t>(::getuid()); }

    bool is_display_server(uint32_t pid) override {
        auto listening = display_listening_sockets();
        if (listening.empty()) return false;
        std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fd_dir.c_str());
        if (dir == nullptr) return false;
        bool found = false;
        while (const dirent* entry = ::readdir(dir)) {
            auto target = read_proc_link(fd_dir + "/" + entry->d_name);
            if (target && listening.count(*target) != 0) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        return found;
    }

    std::optional<uint32_t> graphical_session_leader() override {
        if (auto leader =
                logind_session_leader(std::string(kLogindStateDir), own_uid(), process_env)) {
            return leader;
        }
        // Without logind's records: the leader of the session this program runs
        // in, while that process still leads it (its pid may since be reused).
        auto own = read_stat("/proc/self");
        if (!own || own->session == 0) return std::nullopt;
        auto leader = read_stat("/proc/" + std::to_string(own->session));
        if (!leader || leader->session != own->session || is_gone_state(leader->state)) {
            return std::nullopt;
        }
        return own->session;
    }

    std::optional<uint32_t> request_close(uint32_t pid) override {
        if (!is_single_pid(pid) || real_uid_of(pid) != own_uid()) return 0;
        if (windows_) {
            auto posted = windows_->close_windows_of(pid);
            if (posted && *posted > 0) return posted;
        }
        // Without windows to ask (none, or a program of the terminal), SIGTERM is
        // the polite request: it lets the program save and exit, so it earns the
        // same grace period.
        if (signal_own(pid, SIGTERM) == 0) return 1;
        // Gone already or not ours: nothing was asked, termination reports why.
        return 0;
    }

    TerminateOutcome terminate(uint32_t pid) override {
        int error = signal_own(pid, SIGKILL);
        if (error == 0) return TerminateOutcome::Terminated;
        if (error == ESRCH || error == EPERM) return TerminateOutcome::Unreachable;
        return TerminateOutcome::Failed;
    }

    std::optional<std::vector<uint32_t>> pids() override {
        DIR* dir = ::opendir("/proc");
        if (dir == nullptr) return std::nullopt;
        std::vector<uint32_t> out;
        while (const dirent* entry = ::readdir(dir)) {
            if (auto pid = parse_pid(entry->d_name)) out.push_back(*pid);
        }
        ::closedir(dir);
        return out;
    }

    std::optional<std::string> program_path(uint32_t pid) override {
        // A zombie has no executable left to read, so it has no path, as in snapshot().
        auto path = program_path_of(pid);
        if (!path) return std::nullopt;
        return std::move(*path);
    }

  private:
    std::shared_ptr<WindowCloser> windows_;
};

}  // namespace

std::unique_ptr<ProcessTable> make_process_table(std::shared_ptr<WindowCloser> windows) {
    return std::make_unique<ProcProcessTable>(std::move(windows));
}

}  // namespace quorvel::platform
