// Running the stand-in services of this folder from a test: each one a child
// that takes commands on its standard input, on a private bus of the test's
// own; and a presence source followed through what it tells at each change.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/env_lookup.h"
#include "platform/presence.h"
#include "support/bus_daemon.h"
#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace quorvel::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// QUORVEL_SOURCE_DIR (the repository root) when set, else this file's folder.
inline std::filesystem::path standins_dir() {
    if (const char* root = std::getenv("QUORVEL_SOURCE_DIR"); root && *root) {
        return std::filesystem::path(root) / "tests" / "platform" / "standins";
    }
    return std::filesystem::path(__FILE__).parent_path();
}

// A stand-in service run as a child: commands go in on its standard input,
// each answered "ok" once what it caused is on the bus. Ended with the test.
class Standin {
  public:
    Standin(const std::string& script, std::vector<std::string> args) {
        int ends[2];
        // A socket, not a pipe: a write to one that died fails instead of
        // ending the test with SIGPIPE.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        std::vector<std::string> argv{kPython, (standins_dir() / script).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, kPython, &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        fd_ = ends[0];
        ready_ = pid_ > 0 && read_line() == "ready";
    }
    ~Standin() { quit(); }
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    bool ready() const { return ready_; }

    // Sends one command; the lines it printed before its "ok" (joined by
    // spaces), or none when it failed or did not answer.
    std::optional<std::string> command(const std::string& line) {
        std::string out = line + "\n";
        if (fd_ < 0 || send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
            return std::nullopt;
        }
        std::string printed;
        for (;;) {
            std::string answer = read_line();
            if (answer == "ok") return printed;
            if (answer.empty() || answer.rfind("error", 0) == 0) {
                ADD_FAILURE() << "the stand-in answered '" << line << "' with: " << answer;
                return std::nullopt;
            }
            printed += (printed.empty() ? "" : " ") + answer;
        }
    }

    // Ends it: its connection closes and its names leave the bus.
    void quit() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (pid_ <= 0) return;
        bool ended = wait_for([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                              std::chrono::seconds(10));
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

  private:
    std::string read_line() {
        std::string line;
        char c = 0;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1 || read(fd_, &c, 1) != 1) return "";
            if (c == '\n') return line;
            line += c;
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool ready_ = false;
};

// Empty when the stand-ins can run here; else why not.
inline std::string why_no_standins() {
    const char* check =
        "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio";
    pid_t pid = -1;
    std::vector<char*> argv{const_cast<char*>(kPython), const_cast<char*>("-c"),
                            const_cast<char*>(check), nullptr};
    if (posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) != 0) {
        return "no /usr/bin/python3 here";
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "python3 has no GIO bindings (python3-gi)";
    }
    return "";
}

// The connections a bus has now, the one asking included.
inline int connections_on(const std::string& address) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) return -1;
    int count = -1;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) {
        count = 0;
        GVariantIter* names = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_next(names, "&s", &name)) count += name[0] == ':';
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return count;
}

// An environment of just these variables.
inline platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto found = vars.find(name);
        if (found == vars.end()) return std::nullopt;
        return found->second;
    };
}

// What a source says of the user at one moment.
struct Told {
    platform::Absence absence = platform::Absence::None;
    bool inhibited = false;
    bool lost = false;
    bool operator==(const Told&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Told& t) {
    if (t.lost) return out << "lost";
    return out << platform::absence_name(t.absence) << " inhibited=" << t.inhibited;
}

inline constexpr Told kPresent{};
inline constexpr Told kLost{platform::Absence::None, false, true};
constexpr Told told(platform::Absence absence, bool inhibited = false) {
    return Told{absence, inhibited, false};
}

// A source started with a callback that records what it says at each call.
class Follower {
  public:
    explicit Follower(std::unique_ptr<platform::PresenceSource> source)
        : source_(std::move(source)) {}
    ~Follower() { source_->stop(); }

    platform::SourceProblem start(std::chrono::milliseconds away_after = std::chrono::minutes(3)) {
        return source_->start(away_after, [this] {
            Told t = now();
            std::lock_guard lock(mu_);
            told_.push_back(t);
        });
    }
    platform::PresenceSource& source() { return *source_; }

    Told now() const {
        if (source_->problem() == platform::SourceProblem::Lost) return kLost;
        return Told{source_->absence(), source_->idle_inhibited(), false};
    }

    // Says `want` when asked now, as after its start; what it told so far is
    // passed over.
    ::testing::AssertionResult says(const Told& want) {
        std::lock_guard lock(mu_);
        mark_ = told_.size();
        last_ = want;
        if (now() == want) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "says [" << now() << "], not [" << want << "]";
    }

    // Waits until the source has told `want` at a change and says it when
    // asked. Everything it told on the way must be `want` or what it said
    // before: a change to anything else is a fault.
    ::testing::AssertionResult tells(const Told& want) {
        bool reached = wait_for([&] {
            std::lock_guard lock(mu_);
            return told_.size() > mark_ && told_.back() == want && now() == want;
        });
        std::lock_guard lock(mu_);
        std::vector<Told> since(told_.begin() + static_cast<long>(mark_), told_.end());
        mark_ = told_.size();
        Told before = last_;
        last_ = want;
        std::ostringstream seen;
        for (const Told& t : since) seen << "[" << t << "] ";
        if (!reached) {
            return ::testing::AssertionFailure()
                   << "told " << seen.str() << "and says [" << now() << "], not [" << want << "]";
        }
        for (const Told& t : since) {
            if (!(t == want) && !(t == before)) {
                return ::testing::AssertionFailure() << "told " << seen.str() << "on the way from ["
                                                     << before << "] to [" << want << "]";
            }
        }
        return ::testing::AssertionSuccess();
    }

  private:
    std::unique_ptr<platform::PresenceSource> source_;
    std::mutex mu_;
    std::vector<Told> told_;
    size_t mark_ = 0;
    Told last_;
};

// A private bus in a folder of its own; the stand-ins need Python's GIO.
// Public: the tables of cases reach it from their lambdas.
class PresenceBusTest : public ::testing::Test {
  public:
    void SetUp() override {
        if (auto why = why_no_standins(); !why.empty()) GTEST_SKIP() << why;
        start_bus();
        if (!bus_->started()) GTEST_SKIP() << "dbus-daemon could not be started here";
    }

    // A bus of its own for each start, on a socket of its own.
    void start_bus() {
        bus_ = std::make_unique<BusDaemon>(dir_.path() / ("bus" + std::to_string(++buses_)));
    }

    const std::string& address() const { return bus_->address(); }
    // The environment of a session whose session bus, or system bus, is ours.
    platform::EnvLookup session_env() const {
        return env_of({{"DBUS_SESSION_BUS_ADDRESS", address()}});
    }
    platform::EnvLookup system_env(std::optional<std::string> session_id = std::nullopt) const {
        std::map<std::string, std::string> vars{{"DBUS_SYSTEM_BUS_ADDRESS", address()}};
        if (session_id) vars["XDG_SESSION_ID"] = *session_id;
        return env_of(vars);
    }
    // Ends the bus: every connection to it closes.
    void end_bus() { bus_.reset(); }
    // Whether the bus is back to `connections` (a source that let go leaves none).
    bool connections_back_to(int connections) {
        return wait_for([&] { return connections_on(address()) == connections; });
    }

    TempDir dir_;
    int buses_ = 0;
    std::unique_ptr<BusDaemon> bus_;
};

}  // namespace quorvel::test
