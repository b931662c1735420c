// quorvel-hosts-helper: rewrites the calling user's managed blocklist section
// of the hosts file and nothing else. pkexec starts it as root on behalf of the
// program:
//
//   quorvel-hosts-helper [--system-root DIR] [--remove-all]
//
// It reads the wanted list, or a request to remove the section, on standard
// input (bounded in size, and in time so that a caller holding it open cannot
// keep a root process alive; every name must be a plain host name in its
// normal form), writes the section of the user pkexec names in PKEXEC_UID
// (root's own, 0, when root runs it directly) as the program does in-process,
// and answers one line on standard output, "ok" or "error {kind} {message}".
// The other users' sections stay as they are. Exit status: 0 written, 1
// refused or failed, 2 bad usage, 3 an option only root may give (pkexec
// itself answers 126 and 127).
//
// --remove-all, for root alone (the package's removal), takes every user's
// section out of the file, and every lock record, and reads nothing.
//
// A request may carry the stretches in which a lock keeps a site blocked (a
// locked focus session's focus phases, a locked timed block). The helper keeps
// them for each user in a record of root's, /var/lib/quorvel/locks/{uid},
// readable by all: every write request adds its stretches and drops those that
// ended by the helper's own clock, so a later request can lengthen or add a
// stretch, never shorten or drop one. A write that would leave out a site
// locked now (a removal leaves out every site) is refused as a whole with
// "error PermissionDenied {site} is locked until {t}", and nothing changes.
// So the user's own terminal cannot lift a lock, nor can the program with its
// clock set wrong; the administrator can, with --remove-all.
//
// Helpers run for several users at once take turns on root's lock file
// (/run/quorvel-hosts.lock) from their read of the file to its rename, so
// every user's write lands; one that waits 10 seconds for it gives up and
// changes nothing. A write that would take the file or the user's section past
// its size cap is refused; a removal never is.
//
// Its caller must not be able to stop it half-way or hold everyone else up:
// it leaves the caller's session and process group before it reads anything
// (so no terminal's ^C or ^Z reaches it), ignores the terminal's signals, and
// writes nothing to its caller until the lock is let go, then only within a
// deadline.
//
// Started on another user's behalf, it writes /etc/hosts and no other file:
// --system-root (System32/drivers/etc/hosts under DIR, where the program finds
// the file through $SystemRoot) is taken from root alone. The file is reached
// from "/" one name at a time through folders only root can change, and
// rewritten through the folder that walk opened, so no link or rename of the
// caller's can steer the write onto another file.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "platform/hosts.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/hosts_lock_record.h"
#include "platform/linux/hosts_lock_files.h"
#include "platform/linux/hosts_walk.h"

namespace {

using namespace quorvel;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotRoot = 3;

// Whether root itself asked: run by root directly, or through pkexec by root.
// pkexec names its caller in PKEXEC_UID; anything but a plain 0 there is
// another user.
bool root_asked() {
    if (::getuid() != 0 || ::geteuid() != 0) return false;
    const char* caller = std::getenv("PKEXEC_UID");
    return caller == nullptr || std::string_view(caller) == "0";
}

Result<std::string> read_request() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + platform::kHostsHelperRequestDeadline;
    std::string text;
    char buf[65536];
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return AppError::invalid(fmt::format("no whole request arrived within {} seconds",
                                                 platform::kHostsHelperRequestDeadline.count()));
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&input, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return AppError::from_errno(errno);
        if (ready <= 0) continue;
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return AppError::from_errno(errno);
        }
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > platform::kHostsHelperMaxRequestBytes) {
            return AppError::invalid(fmt::format("the request is longer than {} bytes",
                                                 platform::kHostsHelperMaxRequestBytes));
        }
    }
}

// Whose section is written: the user pkexec ran this for, else whoever runs it.
Result<uint32_t> caller() {
    const char* named = std::getenv("PKEXEC_UID");
    if (named == nullptr) return static_cast<uint32_t>(::getuid());
    std::string_view text(named);
    uint32_t uid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return AppError::invalid(fmt::format("PKEXEC_UID is not a user id: {}", text));
    }
    return uid;
}

// What the rewrite has to say, kept until the lock is let go: a caller that
// never reads its end of the pipe must not hold the lock.
class KeptNotes final : public platform::ForwardingHostsFiles {
  public:
    KeptNotes(std::unique_ptr<platform::HostsFiles> inner, std::string& notes)
        : ForwardingHostsFiles(std::move(inner)), notes_(notes) {}
    void note(std::string_view text) override { notes_.append(text).append(1, '\n'); }

  private:
    std::string& notes_;
};

// Everything said to the caller goes out within this, or not at all.
constexpr std::chrono::seconds kSayDeadline{2};

// Writes as much of `text` as the caller takes before `until`: a write waits
// only once poll said there is room, and is no larger than what room means.
void say(int fd, std::string_view text, std::chrono::steady_clock::time_point until) {
    while (!text.empty()) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return;
        pollfd room{fd, POLLOUT, 0};
        int ready = ::poll(&room, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        ssize_t n = ::write(fd, text.data(), std::min<size_t>(text.size(), PIPE_BUF));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Ignored for good: the terminal's keys and hang-up, and a reader that went away.
void ignore_callers_signals() {
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGPIPE}) {
        ::signal(sig, SIG_IGN);
    }
}

// A session of its own, away from the caller's terminal and process group. A
// process group's leader (a shell's job) cannot start one, so a child does
// the work and this process waits for it and answers its exit status.
void leave_callers_session() {
    if (::setsid() >= 0) return;
    pid_t child = ::fork();
    if (child < 0) return;  // then it works where it stands, as before
    if (child == 0) {
        ::setsid();
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailed);
}

Result<std::unique_ptr<platform::HostsFiles>> hosts_files(std::string& notes) {
    QV_TRY(std::string path, platform::make_hosts_files()->locate());
    QV_TRY(auto walked, platform::walk_to_hosts_file(path));
    return std::unique_ptr<platform::HostsFiles>(std::make_unique<KeptNotes>(
        platform::make_walked_hosts_files(std::move(walked), path), notes));
}

// Under the hosts lock, before the file is read: the user's lock record
// brought up to date with what the request adds, or the write refused when it
// would leave out a site that is locked now. `entries` is none for a removal.
Result<void> hold_to_locks(uint32_t user, const platform::BlocklistEntries* entries,
                           std::string& notes) {
    const int64_t now = unix_now_ms();
    QV_TRY(platform::LockRecord kept, platform::read_kept_locks(user, now));
    if (kept.problem) {
        notes += fmt::format(
            "the lock record {} was not whole ({}); the locks that could be read in it are "
            "kept\n",
            platform::hosts_lock_record_path(user), *kept.problem);
    }
    auto merged = platform::merge_lock_windows(
        kept.windows,
        entries != nullptr ? entries->locks : std::vector<platform::HostsLockWindow>{}, now);
    if (merged.size() > platform::kMaxLockRecordWindows) {
        return AppError::invalid(fmt::format("a user's locks may hold at most {} stretches",
                                             platform::kMaxLockRecordWindows));
    }
    if (auto held = platform::lock_left_out(merged, entries, now)) {
        return platform::hosts_lock_refusal(held->site, held->until_ms, now);
    }
    if (merged != kept.windows || kept.problem) QV_CHECK(platform::keep_locks(user, merged));
    return {};
}

// The lock is held only inside the rewrite: once this returns, it is free.
Result<void> run(bool remove_all, std::string& notes) {
    if (remove_all) {
        auto files = hosts_files(notes);
        // Without a hosts file to take sections out of, the records still go:
        // nothing else would ever lift them.
        if (!files) {
            (void)platform::forget_all_locks();
            return files.error();
        }
        return platform::remove_hosts_blocklist(**files, std::nullopt, platform::forget_all_locks);
    }
    QV_TRY(uint32_t user, caller());
    QV_TRY(std::string request, read_request());
    QV_TRY(auto entries, platform::decode_hosts_request(request, unix_now_ms()));
    QV_TRY(auto files, hosts_files(notes));
    const platform::BlocklistEntries* wanted = entries ? &*entries : nullptr;
    auto locks = [&] { return hold_to_locks(user, wanted, notes); };
    if (!entries) return platform::remove_hosts_blocklist(*files, user, locks);
    return platform::rewrite_hosts_file(*files, user, *entries, locks);
}

void answer(const Result<void>& outcome) {
    std::string reply = platform::encode_hosts_reply(outcome);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(022);
    // Only the flag below decides which file is meant, never the environment.
    ::unsetenv("SystemRoot");
    const char* system_root = nullptr;
    bool remove_all = false;
    bool usage_ok = true;
    for (int i = 1; i < argc && usage_ok; ++i) {
        if (std::strcmp(argv[i], "--system-root") == 0 && i + 1 < argc && argv[i + 1][0] == '/' &&
            system_root == nullptr) {
            system_root = argv[++i];
        } else if (std::strcmp(argv[i], "--remove-all") == 0 && !remove_all) {
            remove_all = true;
        } else {
            usage_ok = false;
        }
    }
    if (!usage_ok) {
        std::fprintf(stderr, "usage: %s [--system-root /ABSOLUTE/DIR] [--remove-all] < request\n",
                     std::string(platform::kHostsHelperName).c_str());
        return kExitUsage;
    }
    // Refused before anything is read or opened.
    if (system_root != nullptr && !root_asked()) {
        answer(AppError::permission_denied(fmt::format(
            "only root may name another hosts file than {}", platform::kSystemHostsPath)));
        return kExitNotRoot;
    }
    if (remove_all && !root_asked()) {
        answer(AppError::permission_denied("only root may remove every user's blocklist"));
        return kExitNotRoot;
    }
    if (system_root != nullptr) ::setenv("SystemRoot", system_root, 1);
    ignore_callers_signals();
    leave_callers_session();
    std::string notes;
    Result<void> outcome = run(remove_all, notes);
    // The lock is free now; the answer goes first. Should a write still wait
    // past the deadline, the alarm ends the helper: its work is done.
    ::alarm(static_cast<unsigned>(kSayDeadline.count()) + 1);
    auto until = std::chrono::steady_clock::now() + kSayDeadline;
    say(STDOUT_FILENO, platform::encode_hosts_reply(outcome), until);
    say(STDERR_FILENO, notes, until);
    return outcome ? 0 : kExitFailed;
}
