// Real peers for the single-instance tests: raw socket clients, a client that
// drips its message, and a child process running as another user.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/wait.h"

namespace quorvel::platform::test_peers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::wait_for;

inline bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

inline int connect_to(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends `message`, ends its side and reads the answer until the other side
// closes (bounded); "<no connection>" when nobody listens.
inline std::string talk(const fs::path& socket_path, const std::string& message) {
    int fd = connect_to(socket_path);
    if (fd < 0) return "<no connection>";
    size_t sent = 0;
    while (sent < message.size()) {
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the other side may drop an oversized message early
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[256];
    while (readable(fd, 20000)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

inline std::string read_file(const fs::path& path) {
    return quorvel::test::read_small_file(path);
}

// A client that sends the start of a hand-over one byte at a time and never
// finishes it, until the other side hangs up or its own time runs out.
class DrippingClient {
  public:
    DrippingClient(const fs::path& socket_path, std::chrono::milliseconds budget)
        : fd_(connect_to(socket_path)), thread_([this, budget] { run(budget); }) {}
    ~DrippingClient() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }

    bool connected() const { return fd_ >= 0; }
    size_t bytes_sent() const { return sent_; }
    // Still sending: neither side has given up yet.
    bool active() const { return !finished_; }
    bool hung_up_on() const { return hung_up_on_; }
    // Whatever the other side answered before hanging up (an ack would show here).
    std::string answer() const { return finished_ ? answer_ : std::string("<still running>"); }

  private:
    void run(std::chrono::milliseconds budget) {
        if (fd_ < 0) {
            finished_ = true;
            return;
        }
        const std::string text = R"({"argv": ["quorvel", ")";
        auto deadline = std::chrono::steady_clock::now() + budget;
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            char c = sent_ < text.size() ? text[sent_] : 'x';
            if (send(fd_, &c, 1, MSG_NOSIGNAL) != 1) {
                hung_up_on_ = true;
                break;
            }
            ++sent_;
            // The pause between bytes doubles as the watch for a hang-up.
            if (readable(fd_, 200)) {
                char buf[64];
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n > 0) answer_.append(buf, static_cast<size_t>(n));
                if (n <= 0) {
                    hung_up_on_ = true;
                    break;
                }
            }
        }
        finished_ = true;
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> hung_up_on_{false};
    std::atomic<size_t> sent_{0};
    std::string answer_;
    std::thread thread_;
};

using test::ScopedEnv;

constexpr uid_t kOtherUid = 65534;

// A child process; its standard output comes back through a pipe. Killed and
// reaped when dropped.
class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The other user may not be allowed into our working folder.
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line the child prints, or "" when none comes in time.
    std::string read_line(int ms = 20000) {
        std::string line;
        char c;
        while (readable(out_, ms) && read(out_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return "";
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

inline std::string find_program(std::initializer_list<const char*> candidates) {
    for (const char* c : candidates) {
        if (access(c, X_OK) == 0) return c;
    }
    return "";
}

// Runs a Python script as the other user (`setpriv` drops root). The script
// gets `args` as sys.argv[1:].
inline std::unique_ptr<Child> run_as_other_user(const std::string& script,
                                                const std::vector<std::string>& args) {
    std::vector<std::string> argv{find_program({"/usr/bin/setpriv", "/bin/setpriv"}),
                                  "--reuid",
                                  std::to_string(kOtherUid),
                                  "--regid",
                                  std::to_string(kOtherUid),
                                  "--clear-groups",
                                  find_program({"/usr/bin/python3", "/usr/local/bin/python3"}),
                                  "-I",
                                  "-c",
                                  script};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv);
}

// Empty when a child can run as another user here; else why not.
inline std::string why_no_other_user() {
    if (geteuid() != 0) return "needs root to run a child as another user";
    if (find_program({"/usr/bin/setpriv", "/bin/setpriv"}).empty()) return "setpriv is missing";
    if (find_program({"/usr/bin/python3", "/usr/local/bin/python3"}).empty()) {
        return "python3 is missing";
    }
    auto probe = run_as_other_user("print('up')", {});
    if (probe->read_line() != "up") return "a child as another user does not start";
    return "";
}

// Another user's stand-in for a running instance: listens on `<dir>/<name>.sock`
// (mode 0666), optionally holding `<dir>/<name>.lock` (mode 0666) and creating
// `dir` with mode 0777 first; it appends all it hears to `<dir>/heard` and
// answers "ok\n" like a real one. It prints "ready" once listening.
constexpr const char* kForeignListener = R"(
import fcntl, os, socket, sys
d, name, flags = sys.argv[1], sys.argv[2], sys.argv[3].split(',')
if 'mkdir' in flags:
    os.mkdir(d)
    os.chmod(d, 0o777)
if 'lock' in flags:
    lock = os.open(os.path.join(d, name + '.lock'), os.O_RDWR | os.O_CREAT, 0o666)
    os.fchmod(lock, 0o666)
    fcntl.flock(lock, fcntl.LOCK_EX)
path = os.path.join(d, name + '.sock')
s = socket.socket(socket.AF_UNIX)
s.bind(path)
os.chmod(path, 0o666)
s.listen(8)
heard = open(os.path.join(d, 'heard'), 'ab', buffering=0)
print('ready', flush=True)
while True:
    c, _ = s.accept()
    c.settimeout(10)
    try:
        while True:
            b = c.recv(4096)
            if not b:
                break
            heard.write(b)
        c.sendall(b'ok\n')
    except OSError:
        pass
    c.close()
)";

}  // namespace quorvel::platform::test_peers
