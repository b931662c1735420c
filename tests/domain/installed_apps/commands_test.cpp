// The two commands as the page calls them: through the dispatcher, and end to
// end through the real test-bridge program over HTTP.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/commands/onboarding_commands.h"
#include "db/database.h"
#include "db/repo/usage.h"
#include "support/built.h"
#include "support/dispatch.h"
#include "support/fake_platform.h"
#include "support/loopback.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/temp_dir.h"
#include "support/wait.h"

// The test process's environment, copied into the bridge child with the fixture's overrides.
extern char** environ;

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One reply shape for both call paths, so expect_scan and expect_import_once can check either.
struct Reply {
    bool ok = false;
    Json value;
};
using Caller = std::function<Reply(const std::string& command)>;

// A fixture XDG tree with three programs, each with its desktop entry, and a
// database file whose foreground history holds one program and one system
// process.
class CommandsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every expected path in installed() is built from root_, the canonical form of the temp
        // folder.
        root_ = fs::canonical(dir_.path());
        fs::create_directories(root_ / "bin");
        // Entries of one program would be one installed program: each has its own.
        for (const char* name : {"editor", "nvidia-settings", "helper"}) {
            // Each program is a shell script marked executable (0755), so every desktop entry's
            // Exec line points at a real program.
            std::ofstream(program(name)) << "#!/bin/sh\n";
            ::chmod(program(name).c_str(), 0755);
        }
        entry(root_ / "home" / "applications" / "editor.desktop", "Editor", "editor");
        entry(root_ / "sys" / "applications" / "nvidia-settings.desktop", "NVIDIA Graphics Driver",
              "nvidia-settings");
        entry(root_ / "sys" / "applications" / "helper.desktop", "Vendor Driver Helper", "helper");

        db_path_ = (root_ / "quorvel.sqlite").string();
        auto db = db::open_database(db_path_);
        ASSERT_TRUE(db.has_value()) << db.error().display();
        auto guard = (*db)->lock();
        // Foreground history: the editor on two days (120 and 45 seconds) and the system explorer
        // process on one. The import is expected to insert the editor with both days and to skip
        // explorer.
        for (auto [key, name, date, seconds] :
             {std::tuple{"/usr/bin/editor", "Editor", "2024-03-01", 120},
              std::tuple{"/usr/bin/editor", "Editor", "2024-03-02", 45},
              std::tuple{"c:\\windows\\explorer.exe", "explorer", "2024-03-01", 30}}) {
            auto added = db::add_foreground_seconds(*guard, key, name, date, seconds);
            ASSERT_TRUE(added.has_value()) << added.error().display();
        }
    }

    std::string program(const std::string& name) const { return (root_ / "bin" / name).string(); }

    // A minimal application entry; the Exec line is the program's path followed by the %U field
    // code.
    void entry(const fs::path& path, const std::string& name, const std::string& exe) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name
                            << "\nExec=" << program(exe) << " %U\n";
    }

    std::string data_home() const { return (root_ / "home").string(); }
    std::string data_dirs() const { return (root_ / "sys").string(); }

    // The expected scan record for one program: an empty publisher, the bin folder as install
    // location, and the program itself as icon.
    Json installed(const std::string& name, const std::string& kind, const std::string& exe) const {
        return Json{{"display_name", name},
                    {"publisher", ""},
                    {"install_location", (root_ / "bin").string()},
                    {"display_icon", program(exe)},
                    {"kind", kind}};
    }

    void expect_scan(const Caller& call) {
        Reply r = call("scan_installed_apps");
        // Replies are compared as dumped text, so key order and value types must match exactly.
        // nvidia-settings must be absent.
        ASSERT_TRUE(r.ok) << dump_json(r.value);
        // The driver entry is dropped; the helper stays, as a driver.
        EXPECT_EQ(dump_json(r.value),
                  dump_json(Json::array({installed("Editor", "app", "editor"),
                                         installed("Vendor Driver Helper", "driver", "helper")})));
    }

    void expect_import_once(const Caller& call) {
        Reply first = call("backfill_onboarding_data");
        ASSERT_TRUE(first.ok) << dump_json(first.value);
        EXPECT_EQ(dump_json(first.value),
                  R"({"apps_inserted":1,"usage_rows_upserted":2,"apps_skipped":1})");
        // The second run must insert and upsert nothing, while explorer is skipped again, so the
        // import is expected to be idempotent.
        Reply second = call("backfill_onboarding_data");
        ASSERT_TRUE(second.ok) << dump_json(second.value);
        EXPECT_EQ(dump_json(second.value),
                  R"({"apps_inserted":0,"usage_rows_upserted":0,"apps_skipped":1})");
    }

    // The seconds stored per tracked app and day, read from the file.
    std::map<std::string, int64_t> stored_usage() {
        // Opens a separate handle on the file and keys each row by bundle_id, a space and the
        // date, matching kImported.
        auto db = db::open_database(db_path_);
        EXPECT_TRUE(db.has_value());
        if (!db) return {};
        auto guard = (*db)->lock();
        auto rows = guard->query_list(
            "SELECT a.bundle_id || ' ' || u.date, u.seconds FROM usage_records u JOIN apps a ON "
            "a.id = u.app_id",
            [](const db::Row& row) -> Result<std::pair<std::string, int64_t>> {
                QV_TRY(std::string key, row.get<std::string>(0));
                QV_TRY(int64_t seconds, row.get<int64_t>(1));
                return std::make_pair(key, seconds);
            });
        EXPECT_TRUE(rows.has_value());
        return rows ? std::map<std::string, int64_t>(rows->begin(), rows->end())
                    : std::map<std::string, int64_t>{};
    }

    const std::map<std::string, int64_t> kImported = {{"/usr/bin/editor 2024-03-01", 120},
                                                      {"/usr/bin/editor 2024-03-02", 45}};

    test::TempDir dir_;
    fs::path root_;
    std::string db_path_;
};

// The dispatcher over this area's own entries, on the same database file.
class InstalledAppCommandsTest : public CommandsFixture {
  protected:
    // The dispatcher serves only this area's table over its own database handle. The returned
    // lambda captures this, so it works only while dispatcher_ is held.
    Caller dispatcher_caller() {
        auto db = db::open_database(db_path_);
        EXPECT_TRUE(db.has_value());
        state_ = std::make_unique<AppState>(*db);
        dispatcher_ = std::make_unique<Dispatcher>(
            CommandEnv{*state_, platform_.facilities, services_}, table_);
        return [this](const std::string& name) {
            Json args = Json::object();
            // The scan answers from a worker.
            test::Answer a = test::call_and_wait(*dispatcher_, name, &args);
            EXPECT_TRUE(a.handled) << name;
            return Reply{a.ok, a.value};
        };
    }
    void TearDown() override {
        // The dispatcher was built from a CommandEnv holding *state_, so it is released first.
        dispatcher_.reset();
        state_.reset();
    }

    std::vector<CommandEntry> table_ = installed_app_commands();
    test::FakePlatform platform_;
    Services services_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(InstalledAppCommandsTest, ScanReadsTheDesktopEntries) {
    // The scan runs in this process, so these variables steer it to the fixture's home and system
    // folders for this test only.
    test::ScopedEnv home("XDG_DATA_HOME", data_home().c_str());
    test::ScopedEnv dirs("XDG_DATA_DIRS", data_dirs().c_str());
    expect_scan(dispatcher_caller());
}

TEST_F(InstalledAppCommandsTest, ImportStoresTheSecondsOnce) {
    expect_import_once(dispatcher_caller());
    EXPECT_EQ(stored_usage(), kImported);
}

TEST_F(InstalledAppCommandsTest, TakeNoArguments) {
    // Both commands declare no arguments, which is why each caller sends an empty object, and the
    // table has exactly these two in this order.
    for (const CommandEntry& entry : table_) EXPECT_TRUE(entry.args.empty()) << entry.name;
    std::vector<std::string_view> names;
    for (const CommandEntry& entry : table_) names.push_back(entry.name);
    EXPECT_EQ(names,
              (std::vector<std::string_view>{"scan_installed_apps", "backfill_onboarding_data"}));
}

// The real test-bridge program, started with the fixture's XDG folders.
class BridgeProcess {
  public:
    // Inherited variables named in env are dropped and replaced by the given values. Strings, argv
    // and envp are all built before fork, since the child may only make async-signal-safe calls
    // before execve.
    BridgeProcess(const std::string& binary, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env) {
        // Everything the child needs is made before the fork.
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string item = *e;
            if (!env.contains(item.substr(0, item.find('=')))) env_text.push_back(item);
        }
        for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
        std::vector<char*> envp, argv{const_cast<char*>(binary.c_str())};
        for (auto& item : env_text) envp.push_back(item.data());
        envp.push_back(nullptr);
        std::vector<std::string> args_copy = args;
        for (auto& a : args_copy) argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        // O_CLOEXEC closes the original pipe ends at execve. The copies dup2 makes on standard
        // input and output do not carry the flag, so the child keeps only those. If a pipe fails,
        // no child starts and every descriptor stays -1.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps the write end of the child's input and the read end of its output.
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~BridgeProcess() {
        // Closing its standard input is how the bridge is told to stop.
        if (stdin_ >= 0) ::close(stdin_);
        if (stdout_ >= 0) ::close(stdout_);
        // Waits up to 30 seconds for the exit, then kills the child and waits again, so no zombie
        // is left behind.
        if (pid_ > 0) {
            int status = 0;
            if (!test::wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30s)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
    }
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    // The text after `prefix` on the first output line that starts with it;
    // empty when the program ends or stays silent for 30 s.
    std::string line_after(const std::string& prefix) {
        // Output accumulates in seen and is searched from the start after each read, so a prefix
        // split across reads is still found.
        std::string seen;
        while (true) {
            size_t at = seen.find(prefix);
            if (at != std::string::npos) {
                size_t end = seen.find('\n', at);
                if (end != std::string::npos)
                    return seen.substr(at + prefix.size(), end - at - prefix.size());
            }
            pollfd p{stdout_, POLLIN, 0};
            // The 30000 ms timeout or an end of file (a read of 0) gives an empty answer.
            if (::poll(&p, 1, 30000) != 1) return "";
            char buf[512];
            ssize_t n = ::read(stdout_, buf, sizeof buf);
            if (n <= 0) return "";
            seen.append(buf, static_cast<size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

class InstalledAppBridgeTest : public CommandsFixture {
  protected:
    void SetUp() override {
        CommandsFixture::SetUp();
        // An ASSERT failure in the base SetUp only returns from that function, so this check stops
        // here as well.
        if (HasFatalFailure()) return;
        std::string binary = test::built("src/quorvel_test_bridge");
        ASSERT_TRUE(fs::exists(binary)) << "build the quorvel_test_bridge target: " << binary;
        std::string script = (root_ / "client.js").string();
        // Config and home also point into the temp tree, so the bridge reads nothing outside the
        // test's folder.
        bridge_ = std::make_unique<BridgeProcess>(
            binary, std::vector<std::string>{"--db", db_path_, "--client-script", script},
            std::map<std::string, std::string>{{"XDG_DATA_HOME", data_home()},
                                               {"XDG_DATA_DIRS", data_dirs()},
                                               {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                               {"HOME", (root_ / "user").string()},
                                               {"QUORVEL_LOG", "warn"}});
        std::string url = bridge_->line_after("QUORVEL_TEST_BRIDGE ");
        ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << "bridge said: " << url;
        // The port is whatever follows the host prefix; stoi stops at the first non-digit, such as
        // a trailing slash.
        port_ = static_cast<uint16_t>(std::stoi(url.substr(std::strlen("http://127.0.0.1:"))));

        // The token is only handed out inside the page script.
        std::string text = test::read_small_file(script);
        const std::string marker = "const token = ";
        size_t at = text.find(marker);
        ASSERT_NE(at, std::string::npos) << text;
        size_t end = text.find(';', at);
        // The text between the marker and the next semicolon is a JSON string literal, which parse
        // turns into the token.
        token_ = Json::parse(text.substr(at + marker.size(), end - at - marker.size()))
                     .get<std::string>();
    }
    void TearDown() override { bridge_.reset(); }

    Caller http_caller() {
        return [this](const std::string& name) {
            std::string body = dump_json(Json{{"cmd", name}, {"args", Json::object()}});
            // Each call is one POST to /invoke carrying the token header, with Connection: close.
            std::string reply = test::exchange(
                port_, "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nContent-Type: application/json\r\nX-Quorvel-Token: " + token_ +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body);
            Reply out;
            size_t split = reply.find("\r\n\r\n");
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 200") && split != std::string::npos) << reply;
            if (split == std::string::npos) return out;
            // Parsing with exceptions off yields a discarded value on bad JSON. The reply then
            // counts as not ok, and its whole body becomes the value.
            Json envelope = Json::parse(reply.substr(split + 4), nullptr, false);
            out.ok = envelope.is_object() && envelope.value("ok", false);
            out.value = envelope.is_object() ? envelope["value"] : envelope;
            return out;
        };
    }

    std::unique_ptr<BridgeProcess> bridge_;
    uint16_t port_ = 0;
    std::string token_;
};

TEST_F(InstalledAppBridgeTest, ScanListsDesktopEntriesAndDropsDrivers) {
    expect_scan(http_caller());
}

TEST_F(InstalledAppBridgeTest, ImportTwiceStoresTheSecondsOnce) {
    expect_import_once(http_caller());
    // The bridge is stopped and waited for before the file is opened, so its writes are finished
    // when stored_usage reads them.
    bridge_.reset();
    EXPECT_EQ(stored_usage(), kImported);
}

}  // namespace
}  // namespace quorvel::app
