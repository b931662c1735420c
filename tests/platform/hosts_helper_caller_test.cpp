// The hosts helper against its own caller: a helper killed at any instant of
// a rewrite in place, a caller that never reads what the helper says, and a
// caller's terminal that sends ^C and ^Z. The real helper runs as pkexec runs
// it, over scratch folders mounted on /etc and /run in a private mount
// namespace, with a hosts file that is itself a mount point.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/hosts.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/linux/process.h"
#include "support/built.h"
#include "support/mount_namespace.h"
#include "support/small_file.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kCallerHelper = test::built("src/quorvel-hosts-helper");
constexpr const char* kStrace = "/usr/bin/strace";

std::vector<std::string> helper_env(uint32_t caller) {
    return {fmt::format("PKEXEC_UID={}", caller), "PATH=/usr/bin:/bin"};
}

// The same under strace: a sanitizer build's leak check cannot run under a
// tracer, and would fail every traced run at its exit.
std::vector<std::string> traced_env(uint32_t caller) {
    auto env = helper_env(caller);
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& item : items) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

// Starts `argv` with `request` already waiting on its standard input (so its
// reads of it are the same every run) and its output on the descriptors given.
pid_t start(std::vector<std::string> argv, std::vector<std::string> env, const std::string& request,
            int out, int err) {
    int in[2];
    if (::pipe(in) != 0) return -1;
    (void)!::write(in[1], request.data(), request.size());
    ::close(in[1]);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        auto args = c_strings(argv);
        auto envp = c_strings(env);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    return pid;
}

// The exit status, or none once `bound` passed (the process is then killed).
std::optional<int> wait_exit(pid_t pid, milliseconds bound = std::chrono::seconds(30)) {
    int status = 0;
    bool ended = test::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProcessOutput run_helper(uint32_t caller, const std::string& request) {
    return run_process_with_input({kCallerHelper}, helper_env(caller), request,
                                  std::chrono::seconds(30))
        .value_or(ProcessOutput{});
}

// The system calls a traced run made, in order, from its strace output.
std::vector<std::string> system_calls(const std::string& trace) {
    std::vector<std::string> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find_first_not_of("0123456789 ");
        if (at == std::string::npos) continue;
        size_t paren = line.find('(', at);
        std::string name = line.substr(at, paren == std::string::npos ? 0 : paren - at);
        bool word =
            !name.empty() &&
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
        if (word) calls.push_back(name);
    }
    return calls;
}

class CallerHostsTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::can_unshare_mounts()) GTEST_SKIP() << "mount namespaces need root";
        ::chmod(dir_.path().c_str(), 0755);
        for (const auto& folder : {etc_, run_, outside_}) {
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 0755);
        }
        write_outside("127.0.0.1 localhost\n");
        std::ofstream(etc_ / "hosts") << "# the mount point\n";
    }
    void write_outside(const std::string& text) {
        std::ofstream(outside_ / "hosts", std::ios::binary | std::ios::trunc) << text;
        ::chmod((outside_ / "hosts").c_str(), 0644);
    }
    std::string outside() { return test::read_small_file(outside_ / "hosts"); }
    // /etc/hosts a mount point of its own, as in a container.
    std::string in_namespace(const std::function<std::string()>& body) {
        return test::in_mount_namespace(
            {{outside_ / "hosts", etc_ / "hosts"}, {etc_, "/etc"}, {run_, "/run"}}, body, 300);
    }
    // What else the folder holds beside the mount point.
    std::vector<std::string> left_beside() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(etc_)) {
            if (e.path().filename() != "hosts") names.push_back(e.path().filename().string());
        }
        return names;
    }

    test::TempDir dir_;
    fs::path etc_ = dir_.path() / "etc";
    fs::path run_ = dir_.path() / "run";
    fs::path outside_ = dir_.path() / "outside";
};

std::vector<std::string> sites(const std::string& stem, size_t count) {
    std::vector<std::string> list;
    for (size_t i = 0; i < count; ++i) list.push_back(fmt::format("{}{}.com", stem, i));
    return list;
}

// The rewrite in place, killed before each system call it makes once it holds
// the lock (so at every state the file passes through): the administrator's
// lines are never cut, and the next write leaves the file whole.
TEST_F(CallerHostsTest, AWriterKilledAtAnyInstantNeverCutsTheFile) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
    std::string admin_lines;
    for (int i = 0; admin_lines.size() < 256 * 1024; ++i) {
        admin_lines += fmt::format("10.1.{}.{} host{}.corp\n", i / 250, i % 250, i);
    }
    const std::string head = "127.0.0.1 localhost\n";
    struct Case {
        const char* name;
        std::string before_section;
        std::string after_section;
        size_t sites_before;
        size_t sites_after;
        // A shorter file is cut to its length last: killed just before, the
        // file is neither the old nor the new one.
        bool passes_a_mixed_state;
    };
    const std::vector<Case> cases = {
        {"the section last, shrinking", head + admin_lines, "", 300, 2, true},
        {"the section among the lines, shrinking", head, admin_lines, 300, 2, true},
        {"the section among the lines, growing", head, admin_lines, 2, 300, false},
    };
    for (const auto& c : cases) {
        const std::string initial =
            c.before_section + "\n" +
            build_blocklist_section(1001, blocklist_entries(sites("old", c.sites_before))) +
            c.after_section;
        const BlocklistEntries wanted = blocklist_entries(sites("new", c.sites_after));
        const std::string expected = rewrite_hosts_bytes(initial, 1001, wanted);
        const std::string request = encode_hosts_request(wanted);
        const std::string trace_path = (dir_.path() / "trace").string();

        std::string said = in_namespace([&]() -> std::string {
            // One whole run, traced, to list the calls made once the lock is held.
            write_outside(initial);
            int null = ::open("/dev/null", O_WRONLY);
            pid_t traced = start({kStrace, "-qq", "-o", trace_path, kCallerHelper},
                                 traced_env(1001), request, null, null);
            if (wait_exit(traced) != 0 || outside() != expected) return "the traced run failed";
            std::vector<std::string> calls = system_calls(test::read_small_file(trace_path));
            size_t locked = 0;
            while (locked < calls.size() && calls[locked] != "flock") ++locked;
            if (locked == calls.size()) return "the traced run took no lock";
            std::map<std::string, int> seen;
            for (size_t i = 0; i <= locked; ++i) ++seen[calls[i]];

            std::ostringstream faults;
            int mixed = 0;
            for (size_t i = locked + 1; i < calls.size(); ++i) {
                int nth = ++seen[calls[i]];
                write_outside(initial);
                pid_t killed = start(
                    {kStrace, "-qq", "-o", "/dev/null", "-e",
                     fmt::format("inject={}:signal=KILL:when={}", calls[i], nth), kCallerHelper},
                    traced_env(1001), request, null, null);
                wait_exit(killed);
                std::string now = outside();
                std::string at = fmt::format("killed before {} #{}", calls[i], nth);
                if (!now.starts_with(c.before_section) ||
                    now.size() < std::min(initial.size(), expected.size())) {
                    faults << at << ": the file was cut to " << now.size() << " bytes; ";
                }
                mixed += now != initial && now != expected;
                // The next write finishes what was cut short, then writes its own.
                auto next = run_helper(1001, request);
                if (next.out != "ok\n" || outside() != expected) {
                    faults << at << ": the next write answered " << next.out << "; ";
                }
            }
            ::close(null);
            return fmt::format("{} calls after the lock, {} left it mixed; {}",
                               calls.size() - locked - 1, mixed,
                               faults.str().empty() ? "never cut" : faults.str());
        });
        EXPECT_TRUE(said.ends_with("; never cut")) << c.name << ": " << said;
        EXPECT_EQ(said.find(" 0 left it mixed") == std::string::npos, c.passes_a_mixed_state)
            << c.name << ": " << said;
        EXPECT_TRUE(left_beside().empty()) << c.name;
    }
}

// A cut-short rewrite is finished only when the file still holds what that
// rewrite left: an edit made since is kept, and the copy goes either way.
TEST_F(CallerHostsTest, ACutShortRewriteIsFinishedOnlyOverWhatItLeft) {
    const std::string before = "127.0.0.1 localhost\n\n" +
                               build_blocklist_section(1001, blocklist_entries(sites("a", 40)));
    const std::string after = rewrite_hosts_bytes(before, 1001, blocklist_entries({"b.com"}));
    const std::string copy =
        fmt::format("quorvel-inplace 1 {} {}\n{}{}", before.size(), after.size(), before, after);
    const std::string cut = after + before.substr(after.size());
    struct Case {
        const char* name;
        std::string copy;
        std::string file;
        std::string then;  // what the file holds before the next write's own change
        std::string note;
    };
    const std::vector<Case> cases = {
        {"cut before its last step", copy, cut, after,
         "a rewrite of /etc/hosts in place was cut short; it was finished\n"},
        {"an administrator's edit since", copy, cut + "10.0.0.1 mine\n", cut + "10.0.0.1 mine\n",
         "/etc/hosts changed after a rewrite in place was cut short; it was left as it is\n"},
        {"a copy cut short itself", copy.substr(0, copy.size() - 1), before, before, ""},
    };
    for (const auto& c : cases) {
        write_outside(c.file);
        std::ofstream(etc_ / "hosts.quorvel-inplace", std::ios::binary) << c.copy;
        ::chmod((etc_ / "hosts.quorvel-inplace").c_str(), 0644);
        // Root's own write: the file's section of uid 0 is what changes next.
        std::string said = in_namespace([&] {
            auto out = run_helper(0, encode_hosts_request(blocklist_entries({"z.com"})));
            return out.out + out.err;
        });
        // (What is left of the old section is noted too, as markers left alone.)
        EXPECT_TRUE(said.starts_with("ok\n" + c.note)) << c.name << ": " << said;
        EXPECT_TRUE(
            said.ends_with("/etc/hosts is a mount point, which a rename cannot replace: "
                           "it is rewritten in place\n"))
            << c.name << ": " << said;
        EXPECT_EQ(outside(), rewrite_hosts_bytes(c.then, 0, blocklist_entries({"z.com"})))
            << c.name;
        EXPECT_TRUE(left_beside().empty()) << c.name;
    }
}

// Fills a pipe to the brim, so the next write to it waits for a reader that
// never comes.
void fill(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string block(65536, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

// A caller that never reads the helper's standard output or error (full
// pipes) holds no one back: the next user's write lands, and the stalled
// helper still writes its own and ends.
TEST_F(CallerHostsTest, ACallerThatNeverReadsHoldsNoOneBack) {
    std::string said = in_namespace([&]() -> std::string {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return "no pipes";
        fill(out[1]);
        fill(err[1]);
        auto mine = blocklist_entries({"mine.com"});
        pid_t stalled =
            start({kCallerHelper}, helper_env(1001), encode_hosts_request(mine), out[1], err[1]);
        auto theirs = blocklist_entries({"theirs.com"});
        auto other = run_helper(1002, encode_hosts_request(theirs));
        auto status = wait_exit(stalled);
        std::string bytes = outside();
        return fmt::format(
            "other user: {}stalled caller's helper: {}; both written: {}", other.out,
            status ? std::to_string(*status) : "still running",
            hosts_bytes_in_step(bytes, 1001, mine) && hosts_bytes_in_step(bytes, 1002, theirs));
    });
    EXPECT_EQ(said, "other user: ok\nstalled caller's helper: 0; both written: true");
}

// The caller's terminal sends ^C, ^\ and ^Z while the helper waits for the
// lock: none of them reaches it, it writes once the lock is free, and the next
// user is not held back.
TEST_F(CallerHostsTest, TheCallersTerminalCannotStopOrInterruptIt) {
    std::string said = in_namespace([&]() -> std::string {
        int lock = ::open("/run/quorvel-hosts.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return "could not hold the lock";
        auto mine = blocklist_entries({"mine.com"});
        std::string request = encode_hosts_request(mine);
        int terminal = -1;
        // The helper a shell's job of its own: the leader of the terminal's
        // foreground process group.
        pid_t helper = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (helper == 0) {
            // ^C keeps what was typed before it, however late the helper reads it.
            termios modes{};
            ::tcgetattr(STDIN_FILENO, &modes);
            modes.c_lflag |= NOFLSH;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
            std::vector<std::string> argv = {kCallerHelper};
            auto env = helper_env(1001);
            auto args = c_strings(argv);
            auto envp = c_strings(env);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (helper < 0) return "no terminal";
        std::string typed;
        auto read_terminal = [&] {
            char buf[4096];
            pollfd ready{terminal, POLLIN, 0};
            while (::poll(&ready, 1, 0) > 0) {
                ssize_t n = ::read(terminal, buf, sizeof buf);
                if (n <= 0) break;
                typed.append(buf, static_cast<size_t>(n));
            }
        };
        // The keys go once the helper runs, however slow its start: its own
        // ignoring of them is what is tested.
        auto ignoring = [helper] {
            std::ifstream status(fmt::format("/proc/{}/status", helper));
            for (std::string line; std::getline(status, line);) {
                if (!line.starts_with("SigIgn:")) continue;
                uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (SIGINT - 1) & 1) != 0 && (mask >> (SIGTSTP - 1) & 1) != 0;
            }
            return false;
        };
        if (!test::wait_for(ignoring, std::chrono::seconds(20))) return "the helper did not start";
        // The request as typed, then end of input.
        (void)!::write(terminal, request.data(), request.size());
        (void)!::write(terminal, "\x04", 1);
        std::this_thread::sleep_for(milliseconds(200));
        for (const char* key : {"\x03", "\x1c", "\x1a"}) {
            (void)!::write(terminal, key, 1);
            std::this_thread::sleep_for(milliseconds(100));
            read_terminal();
        }
        std::this_thread::sleep_for(milliseconds(300));
        ::close(lock);
        bool written = test::wait_for([&] { return hosts_bytes_in_step(outside(), 1001, mine); },
                                      std::chrono::seconds(20));
        auto theirs = blocklist_entries({"theirs.com"});
        auto other = run_helper(1002, encode_hosts_request(theirs));
        auto status = wait_exit(helper);
        read_terminal();
        ::close(terminal);
        return fmt::format("written: {}; its answer: {}; its status: {}; other user: {}", written,
                           typed.find("ok\r\n") != std::string::npos,
                           status ? std::to_string(*status) : "none", other.out);
    });
    EXPECT_EQ(said, "written: true; its answer: true; its status: 0; other user: ok\n");
}

// Runs `body` in a child as `uid`; answers what it answered.
std::string as_user(uid_t uid, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string said = ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0
                               ? body()
                               : std::string("could not become the user");
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[1024];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return said;
}

// Whether `path` is the mount point of an overlay in this mount namespace.
bool is_overlay_mount(const std::string& path) {
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == path && line.find(" - overlay ") != std::string::npos) return true;
    }
    return false;
}

// One user blocks a name and listens on this machine where the name's
// connections would land; another user's client connects to that name. The
// blocked name must fail at once, never reaching the listener, whether the
// machine has a default route or none. /etc is an overlay over the machine's
// own, so the helper writes the real file format through the real resolver's
// file, and nothing reaches the machine's /etc.
TEST_F(CallerHostsTest, ABlockedNameNeverLeadsAnotherUsersConnectionToALocalListener) {
    constexpr uid_t kBlocker = 1001, kOther = 1002;
    const fs::path scratch = dir_.path() / "overlay";
    fs::create_directories(scratch);
    for (bool default_route : {false, true}) {
        std::string said = test::in_mount_namespace({}, [&]() -> std::string {
            if (::unshare(CLONE_NEWNET) != 0) return "no network namespace";
            std::string net = "ip link set lo up";
            if (default_route) {
                net +=
                    " && ip link add q0 type veth peer name q1 && "
                    "ip addr add 10.77.0.2/24 dev q0 && ip link set q0 up && "
                    "ip link set q1 up && ip route add default via 10.77.0.1";
            }
            if (std::system(net.c_str()) != 0) return "could not set up the network";
            std::string upper = (scratch / "upper").string(), work = (scratch / "work").string();
            if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0) return "no tmpfs";
            fs::create_directories(upper);
            fs::create_directories(work);
            std::string options = fmt::format("lowerdir=/etc,upperdir={},workdir={}", upper, work);
            if (::mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 ||
                !is_overlay_mount("/etc")) {
                return "no overlay over /etc";
            }
            auto wrote =
                run_helper(kBlocker, encode_hosts_request(blocklist_entries({"db.corp-site.com"})));
            if (wrote.out != "ok\n") return "the block failed: " + wrote.out;

            int ready[2], done[2];
            if (::pipe(ready) != 0 || ::pipe(done) != 0) return "no pipes";
            std::string listener_said;
            std::thread listener([&] {
                listener_said = as_user(kBlocker, [&]() -> std::string {
                    std::vector<int> sockets;
                    for (auto [family, address] :
                         {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET, "0.0.0.0"},
                          std::pair{AF_INET6, "::1"}}) {
                        int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0);
                        sockaddr_storage at{};
                        socklen_t size = 0;
                        if (family == AF_INET) {
                            auto* v4 = reinterpret_cast<sockaddr_in*>(&at);
                            v4->sin_family = AF_INET;
                            v4->sin_port = htons(sockets.empty() ? 15432 : 15433);
                            ::inet_pton(AF_INET, address, &v4->sin_addr);
                            size = sizeof *v4;
                        } else {
                            auto* v6 = reinterpret_cast<sockaddr_in6*>(&at);
                            v6->sin6_family = AF_INET6;
                            v6->sin6_port = htons(15434);
                            ::inet_pton(AF_INET6, address, &v6->sin6_addr);
                            size = sizeof *v6;
                        }
                        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
                            ::listen(fd, 8) != 0) {
                            return fmt::format("could not listen on {}", address);
                        }
                        sockets.push_back(fd);
                    }
                    (void)!::write(ready[1], "r", 1);
                    char byte;
                    (void)!::read(done[0], &byte, 1);
                    int reached = 0;
                    for (int fd : sockets) {
                        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ++reached)
                            ::close(c);
                    }
                    return fmt::format("reached {} times", reached);
                });
            });
            char byte;
            (void)!::read(ready[0], &byte, 1);
            std::string client_said = as_user(kOther, [] {
                std::ostringstream seen;
                addrinfo hints{};
                hints.ai_socktype = SOCK_STREAM;
                for (const char* port : {"15432", "15433", "15434"}) {
                    addrinfo* found = nullptr;
                    if (::getaddrinfo("db.corp-site.com", port, &hints, &found) != 0) {
                        seen << port << ": not resolved; ";
                        continue;
                    }
                    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
                        char host[64] = "";
                        ::getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0,
                                      NI_NUMERICHOST);
                        int fd = ::socket(a->ai_family, SOCK_STREAM, 0);
                        bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
                        seen << port << " at " << host << ": "
                             << (connected ? "connected" : std::strerror(errno)) << "; ";
                        ::close(fd);
                    }
                    ::freeaddrinfo(found);
                }
                return seen.str();
            });
            (void)!::write(done[1], "d", 1);
            listener.join();
            return client_said + "the listener was " + listener_said;
        });
        EXPECT_EQ(said,
                  "15432 at 255.255.255.255: Network is unreachable; "
                  "15433 at 255.255.255.255: Network is unreachable; "
                  "15434 at 255.255.255.255: Network is unreachable; "
                  "the listener was reached 0 times")
            << (default_route ? "with a default route" : "with no route");
    }
    // The machine's own /etc saw none of it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), {}), 0);
}

}  // namespace
}  // namespace quorvel::platform
