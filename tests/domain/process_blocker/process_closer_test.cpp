#include "domain/process_blocker/process_closer.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "domain/foreground/program_key.h"
#include "platform/linux/process.h"
#include "platform/processes.h"
#include "support/built.h"
#include "support/fake_processes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace quorvel::domain {
namespace {

namespace fs = std::filesystem;
using platform::TerminateOutcome;
using test::FakeProcessTable;

// ---- the closer's own logic, on a scripted process table ----

class CloserLogicTest : public ::testing::Test {
  protected:
    uint64_t kill(std::string_view path) { return kill_process_by_path({fake, sleeper}, path); }

    FakeProcessTable fake;
    Sleeper sleeper{0.001};
    test::LogCapture logs;
};

struct MatchCase {
    const char* name;
    std::string path;                     // what the caller asks to close
    std::optional<std::string> exe_path;  // the running process's executable
    bool closed;
};

// Test listings show the case's name, not the bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.name;
}

class CloserMatchTest : public CloserLogicTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(CloserMatchTest, ClosesOnlyWholePathOrWholeFileName) {
    const MatchCase& c = GetParam();
    fake.add(100, "app", c.exe_path, test::ProcessScript::leaves_after(1));
    EXPECT_EQ(kill(c.path), c.closed ? 1u : 0u);
    EXPECT_EQ(fake.close_requests.size(), c.closed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloserMatchTest,
    ::testing::Values(
        MatchCase{"same_full_path", "/usr/bin/app", "/usr/bin/app", true},
        // Nothing runs at exactly that path: it is taken as the program's key.
        MatchCase{"full_path_other_case", "/USR/Bin/App", "/usr/bin/app", true},
        // A full path names that one file: a same-named program elsewhere is
        // another program.
        MatchCase{"full_path_of_other_folder_same_name", "/opt/other/App", "/usr/bin/app", false},
        MatchCase{"full_path_of_a_folder_of_that_name", "/usr/bin/app", "/usr/bin/app/app", false},
        MatchCase{"bare_name", "app", "/usr/bin/app", true},
        MatchCase{"bare_name_other_case", "APP", "/usr/bin/app", true},
        MatchCase{"name_with_spaces_around", "  app\t", "/usr/bin/app", true},
        MatchCase{"name_with_icon_index", "/usr/bin/app,0", "/usr/bin/app", true},
        MatchCase{"backslash_path_elsewhere", "C:\\Tools\\App", "/usr/bin/app", false},
        MatchCase{"non_ascii_case", "/USR/BIN/ÉDIT", "/usr/bin/édit", true},
        MatchCase{"start_of_folder_name", "code", "/opt/code tools/helper", false},
        MatchCase{"whole_folder_name", "code", "/opt/code/bin/helper", false},
        MatchCase{"start_of_file_name", "code", "/usr/bin/codehelper", false},
        MatchCase{"end_of_file_name", "code", "/usr/bin/vscode", false},
        MatchCase{"folder_of_the_exe", "/usr/bin", "/usr/bin/app", false},
        MatchCase{"trailing_separator", "/usr/bin/", "/usr/bin/app", false},
        MatchCase{"empty_path", "", "/usr/bin/app", false},
        MatchCase{"process_without_path", "app", std::nullopt, false},
        MatchCase{"process_with_empty_path", "app", "", false},
        // A path that is not UTF-8 is matched as the monitor keys it: each
        // invalid sequence as U+FFFD.
        MatchCase{"path_not_utf8_by_its_key", "/opt/b\xEF\xBF\xBD/app", "/opt/b\xff/app", true},
        MatchCase{"path_not_utf8_by_its_bytes", "/opt/b\xff/APP", "/opt/b\xff/app", true},
        MatchCase{"path_not_utf8_by_name", "app\xEF\xBF\xBD", "/usr/bin/app\xff", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloserLogicTest, FullPathTellsProgramsApartByLetterCase) {
    using enum PathMatch;
    struct Case {
        std::string path;
        PathMatch match;
        std::vector<std::string> running;  // pids 100, 101, ... in order
        std::vector<uint32_t> closed;
    };
    const Case cases[] = {
        {"/x/a/prog", ExactThenKey, {"/x/a/prog", "/x/A/prog"}, {100}},
        {"/x/A/prog", ExactThenKey, {"/x/a/prog", "/x/A/prog"}, {101}},
        {"/x/a/prog,0", ExactThenKey, {"/x/A/prog", "/x/a/prog"}, {101}},
        {"/x/a/prég", ExactThenKey, {"/x/a/prÉg", "/x/a/prég"}, {101}},
        // A stored key, where no program runs at exactly it.
        {"/x/a/prog", ExactThenKey, {"/x/A/prog", "/x/a/PROG", "/x/b/prog"}, {100, 101}},
        // A bare name still sets letter case aside.
        {"PROG", ExactThenKey, {"/x/a/prog", "/x/A/Prog"}, {100, 101}},
        // The path in front as the reader gave it: that file or nothing.
        {"/x/a/prog", Exact, {"/x/a/prog", "/x/A/prog"}, {100}},
        {"/x/A/prog", Exact, {"/x/a/prog", "/x/A/prog"}, {101}},
        {"/x/a/prog", Exact, {"/x/A/prog", "/x/a/PROG"}, {}},
        {"/x/a/prég", Exact, {"/x/a/prÉg"}, {}},
        // Its bytes, not the text they stand for.
        {"/opt/b\xff/app", Exact, {"/opt/b\xff/app", "/opt/b\xEF\xBF\xBD/app"}, {100}},
        {"/opt/b\xEF\xBF\xBD/app", Exact, {"/opt/b\xff/app"}, {}},
        {"/x/a/prog ", Exact, {"/x/a/prog"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.match == Exact ? " exact" : " exact then key"));
        test::FakeProcessTable table;
        uint32_t pid = 100;
        for (const auto& exe : c.running) {
            table.add_exe(pid++, exe, test::ProcessScript::leaves_after(1));
        }
        EXPECT_EQ(kill_process_by_path({table, sleeper}, c.path, c.match), c.closed.size());
        EXPECT_EQ(table.close_requests, c.closed);
    }
}

struct SelfCase {
    const char* name;
    uint32_t pid;                         // the matching process
    std::string exe_path;                 // its executable
    std::optional<std::string> own_path;  // what the system says of ours
    std::optional<std::string> own_argument;
    bool refused;
    uint64_t ended;                     // of the two matching processes
    std::vector<std::string> warnings;  // besides the refusals
};

void PrintTo(const SelfCase& c, std::ostream* out) {
    *out << c.name;
}

class CloserSelfTest : public CloserLogicTest, public ::testing::WithParamInterface<SelfCase> {};

TEST_P(CloserSelfTest, NeverClosesTheProgramItself) {
    const SelfCase& c = GetParam();
    fake.own_pid_value = 42;
    fake.own_path = c.own_path;
    fake.own_argument = c.own_argument;
    fake.add_exe(c.pid, c.exe_path, test::ProcessScript::leaves_after(1));
    // A second match elsewhere: a refusal skips one process, not the call, and
    // only the name rule reaches it.
    fake.add_exe(300, "/srv/other/quorvel", test::ProcessScript::leaves_after(1));

    EXPECT_EQ(kill("quorvel"), c.ended);
    EXPECT_EQ(std::count(fake.close_requests.begin(), fake.close_requests.end(), c.pid),
              c.refused ? 0 : 1);
    EXPECT_EQ(logs.contains("warning [kill] refusing to terminate pid " + std::to_string(c.pid) +
                            " (" + c.exe_path + "): it is Quorvel itself"),
              c.refused);
    for (const auto& w : c.warnings) EXPECT_TRUE(logs.contains(w)) << w;
}

const std::string kOwnPathLost =
    "warning [kill] could not resolve Quorvel's own executable path (No such file or directory (os "
    "error 2)); the self-protection guard falls back to a file-name-only comparison";
const std::string kBuiltName =
    "warning [kill] argv[0] carried no usable file name; using the built binary name (quorvel) for "
    "the self-protection guard";

INSTANTIATE_TEST_SUITE_P(
    Cases, CloserSelfTest,
    ::testing::Values(
        SelfCase{"own_pid", 42, "/opt/elsewhere/quorvel", "/opt/q/quorvel", "quorvel", true, 1, {}},
        SelfCase{
            "own_path_other_spelling", 7, "/OPT//q/./Quorvel", "/opt/q/quorvel", "", true, 1, {}},
        SelfCase{"same_name_elsewhere_when_own_path_known",
                 7,
                 "/home/u/quorvel",
                 "/opt/q/quorvel",
                 "quorvel",
                 false,
                 2,
                 {}},
        SelfCase{"own_name_from_argument",
                 7,
                 "/home/u/Quorvel",
                 std::nullopt,
                 "/opt/q/QUORVEL ",
                 true,
                 0,
                 {kOwnPathLost}},
        SelfCase{"built_name_without_argument",
                 7,
                 "/home/u/quorvel",
                 std::nullopt,
                 std::nullopt,
                 true,
                 0,
                 {kOwnPathLost, kBuiltName}},
        SelfCase{"built_name_when_argument_names_a_folder",
                 7,
                 "/home/u/quorvel",
                 std::nullopt,
                 "/opt/q/",
                 true,
                 0,
                 {kOwnPathLost, kBuiltName}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    uint32_t pid;  // the matching process, at /usr/bin/app
    // Makes it what the case is about; this program is pid 42, child of 40,
    // grandchild of 30.
    std::function<void(FakeProcessTable&)> arrange;
    const char* why;  // the refusal's reason; null: it is closed
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class CloserRefusalTest : public CloserLogicTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CloserRefusalTest, SparesTheSessionItselfAndWhatIsNotTheUsersOwn) {
    const RefusalCase& c = GetParam();
    fake.own_pid_value = 42;
    for (auto [pid, parent] : {std::pair{42u, 40u}, {40u, 30u}, {30u, 1u}}) {
        fake.add(pid, "proc", "/usr/libexec/proc-" + std::to_string(pid));
        fake.entry(pid).parent_pid = parent;
    }
    if (c.pid != 30 && c.pid != 40) fake.add_exe(c.pid, "/usr/bin/app");
    fake.entry(c.pid).exe_path = "/usr/bin/app";
    fake.scripts[c.pid] = test::ProcessScript::leaves_after(1);
    c.arrange(fake);

    if (!c.why) {
        EXPECT_EQ(kill("/usr/bin/app"), 1u);
        EXPECT_EQ(fake.close_requests, std::vector<uint32_t>{c.pid});
        return;
    }
    // By its full path or its name alike.
    for (std::string_view path : {"/usr/bin/app", "app"}) EXPECT_EQ(kill(path), 0u) << path;
    EXPECT_TRUE(fake.close_requests.empty());
    EXPECT_TRUE(fake.terminated.empty());
    EXPECT_TRUE(logs.contains("info [kill] sparing pid " + std::to_string(c.pid) +
                              " (/usr/bin/app): " + c.why));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloserRefusalTest,
    ::testing::Values(
        RefusalCase{"own_ordinary_process", 100, [](FakeProcessTable&) {}, nullptr},
        RefusalCase{"another_users", 100, [](FakeProcessTable& f) { f.entry(100).uid = 0; },
                    "it belongs to another user"},
        RefusalCase{"user_unknown", 100, [](FakeProcessTable& f) { f.entry(100).uid.reset(); },
                    "it belongs to another user"},
        RefusalCase{"first_process", 1, [](FakeProcessTable&) {},
                    "it is the first process of the system"},
        RefusalCase{"parent", 40, [](FakeProcessTable&) {}, "it is an ancestor of Quorvel"},
        RefusalCase{"grandparent", 30, [](FakeProcessTable&) {}, "it is an ancestor of Quorvel"},
        RefusalCase{"graphical_session_leader", 100,
                    [](FakeProcessTable& f) { f.graphical_leader = 100; },
                    "it leads the graphical session"},
        RefusalCase{"another_process_leads_the_graphical_session", 100,
                    [](FakeProcessTable& f) { f.graphical_leader = 30; }, nullptr},
        RefusalCase{"display_server", 100,
                    [](FakeProcessTable& f) { f.display_servers.insert(100); },
                    "it is the display server"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloserLogicTest, ProcessLeavingWithinTheGracePeriodCountsWithoutForce) {
    fake.add_exe(10, "/usr/bin/app", test::ProcessScript::leaves_after(3, 2));
    EXPECT_EQ(kill("app"), 1u);
    EXPECT_TRUE(fake.terminated.empty());
    EXPECT_EQ(fake.looks[10], 3);
    EXPECT_TRUE(
        logs.contains("info [soft_kill] sent 2 close request(s) (window close, else SIGTERM) "
                      "to pid 10 (/usr/bin/app); waiting up to 3s for graceful exit"));
    EXPECT_TRUE(
        logs.contains("info [soft_kill] pid 10 (/usr/bin/app) exited gracefully after the close "
                      "request"));
}

TEST_F(CloserLogicTest, ProcessIgnoringTheRequestIsForcedAfterTwelveLooks) {
    fake.add_exe(10, "/usr/bin/app", test::ProcessScript::stays(1));
    EXPECT_EQ(kill("/usr/bin/app"), 1u);
    EXPECT_EQ(fake.looks[10], 12);
    EXPECT_EQ(fake.terminated, std::vector<uint32_t>{10});
    EXPECT_TRUE(
        logs.contains("info [soft_kill] pid 10 (/usr/bin/app) did not exit after 3s; "
                      "falling back to SIGKILL"));
    EXPECT_TRUE(logs.contains("info [soft_kill] SIGKILL succeeded for pid 10 (/usr/bin/app)"));
}

TEST_F(CloserLogicTest, ProcessWithNothingToAskIsForcedAtOnce) {
    auto logger = log::get("process_blocker");
    auto level = logger->level();
    logger->set_level(spdlog::level::debug);
    fake.add_exe(10, "/usr/bin/app", test::ProcessScript::stays(0));
    EXPECT_EQ(kill("app"), 1u);
    logger->set_level(level);
    EXPECT_EQ(fake.looks[10], 0);
    EXPECT_EQ(fake.terminated, std::vector<uint32_t>{10});
    EXPECT_TRUE(logs.contains(
        "debug [soft_kill] pid 10 (/usr/bin/app) could not be asked to close; skipping the close "
        "request"));
}

TEST_F(CloserLogicTest, FailedRequestStillWaitsThenForces) {
    fake.add_exe(10, "/usr/bin/app", test::ProcessScript::stays(std::nullopt));
    EXPECT_EQ(kill("app"), 1u);
    EXPECT_EQ(fake.looks[10], 12);
    EXPECT_EQ(fake.terminated, std::vector<uint32_t>{10});
    EXPECT_TRUE(
        logs.contains("warning [soft_kill] could not ask pid 10 (/usr/bin/app) to close; "
                      "falling back to SIGKILL"));
}

TEST_F(CloserLogicTest, CountsOnlyTheProcessesThatEnded) {
    fake.add_exe(10, "/a/app", test::ProcessScript::leaves_after(1));
    fake.add_exe(11, "/b/app", test::ProcessScript::stays(0, TerminateOutcome::Unreachable));
    fake.add_exe(12, "/c/app", test::ProcessScript::stays(0, TerminateOutcome::Failed));
    fake.add_exe(13, "/d/app", test::ProcessScript::stays(0));
    fake.add_exe(14, "/d/other", test::ProcessScript::stays(0));
    EXPECT_EQ(kill("APP"), 2u);
    EXPECT_EQ(fake.close_requests, (std::vector<uint32_t>{10, 11, 12, 13}));
    EXPECT_TRUE(
        logs.contains("warning [soft_kill] SIGKILL not sent to pid 11: it is gone or not ours"));
    EXPECT_TRUE(logs.contains("warning [soft_kill] SIGKILL failed for pid 12 (/c/app)"));
}

// A sandbox or launcher that matches as well as the app it runs is asked after
// the app, so the app gets its polite request before anything is forced.
TEST_F(CloserLogicTest, AsksTheDeepestProcessesFirst) {
    fake.add_exe(200, "/usr/bin/app", test::ProcessScript::stays(0));
    fake.add_exe(150, "/usr/bin/app", test::ProcessScript::leaves_after(1));
    fake.add_exe(201, "/usr/bin/app", test::ProcessScript::leaves_after(1));
    fake.add_exe(90, "/usr/bin/app", test::ProcessScript::leaves_after(1));
    fake.entry(201).parent_pid = 200;
    fake.entry(200).parent_pid = 150;
    EXPECT_EQ(kill("app"), 4u);
    EXPECT_EQ(fake.close_requests, (std::vector<uint32_t>{201, 200, 150, 90}));
}

// The monitor asks at every poll while a schedule is live: a program it may
// not end is logged once while the same rule keeps it, and again once the
// rule that keeps it changes.
TEST_F(CloserLogicTest, ClosableProgramsLogsWhatItSparesOnce) {
    fake.own_pid_value = 42;
    fake.add_exe(7001, "/usr/bin/game");
    fake.add_exe(7002, "/usr/bin/other-game");
    fake.add_exe(7003, "/usr/bin/editor");
    fake.graphical_leader = 7001;
    auto wanted = [](std::string_view exe) { return exe.find("game") != std::string_view::npos; };
    const std::string line = "info [kill] sparing pid 7001 (/usr/bin/game): ";
    auto count = [&](const std::string& text) {
        auto lines = logs.lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    };

    EXPECT_EQ(closable_programs(fake, wanted), std::vector<std::string>{"/usr/bin/other-game"});
    EXPECT_EQ(closable_programs(fake, wanted), std::vector<std::string>{"/usr/bin/other-game"});
    EXPECT_EQ(count(line + "it leads the graphical session"), 1);
    EXPECT_EQ(count("[kill] sparing pid"), 1);

    fake.graphical_leader.reset();
    fake.display_servers.insert(7001);
    closable_programs(fake, wanted);
    closable_programs(fake, wanted);
    EXPECT_EQ(count(line + "it is the display server"), 1);
}

TEST(CloserNormalizeTest, ExeName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/App", "app"}, {"C:\\Tools\\Code.EXE,0", "code.exe"},
        {"app,", "app"},         {"/opt/a,b", "a,b"},
        {"/usr/bin/", ""},       {"  /x/ Édit  ", "édit"},
        {"plain", "plain"},      {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_exe_name(in), out) << in;
}

TEST(CloserNormalizeTest, PathComparisonForm) {
    EXPECT_EQ(normalize_path_for_compare("/opt/q/quorvel"),
              normalize_path_for_compare("/OPT//q/./Quorvel"));
    EXPECT_EQ(normalize_path_for_compare("/opt/q/quorvel"),
              normalize_path_for_compare("\\opt\\q\\quorvel\\"));
    EXPECT_NE(normalize_path_for_compare("/opt/q/quorvel"),
              normalize_path_for_compare("opt/q/quorvel"));
    EXPECT_NE(normalize_path_for_compare("/opt/q/quorvel"),
              normalize_path_for_compare("/opt/x/../q/quorvel"));
    EXPECT_EQ(normalize_path_for_compare("/opt/\xff"), normalize_path_for_compare("/opt/\xfe"));
}

// ---- the real process table, on real child processes ----

std::optional<std::string> exe_of(pid_t pid) {
    std::error_code ec;
    auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    return target.string();
}

// The real table, seeing only this test, its children and theirs: a close by
// name must never reach anyone else's process on the machine (another build
// folder's test run has the same file name as this one).
class ConfinedTable final : public platform::ProcessTable {
  public:
    ConfinedTable(platform::ProcessTable& real, const std::vector<pid_t>& children)
        : real_(real), children_(children) {}

    std::vector<platform::ProcessEntry> snapshot() override {
        auto all = real_.snapshot();
        std::map<uint32_t, uint32_t> parents;
        for (const auto& p : all) parents[p.pid] = p.parent_pid;
        auto ours = [&](uint32_t pid) {
            for (size_t up = 0; up <= parents.size() && pid != 0; ++up) {
                if (static_cast<pid_t>(pid) == ::getpid() ||
                    std::find(children_.begin(), children_.end(), static_cast<pid_t>(pid)) !=
                        children_.end()) {
                    return true;
                }
                auto it = parents.find(pid);
                // Only this test's own line: never up through the test's own parents.
                if (it == parents.end() || static_cast<pid_t>(it->second) == ::getppid()) break;
                pid = it->second;
            }
            return false;
        };
        std::erase_if(all, [&](const platform::ProcessEntry& p) { return !ours(p.pid); });
        return all;
    }
    bool is_present(uint32_t pid) override { return real_.is_present(pid); }
    uint32_t own_pid() override { return real_.own_pid(); }
    Result<std::string> own_exe_path() override { return real_.own_exe_path(); }
    std::optional<std::string> own_first_argument() override { return real_.own_first_argument(); }
    uint32_t own_uid() override { return real_.own_uid(); }
    bool is_display_server(uint32_t pid) override { return real_.is_display_server(pid); }
    std::optional<uint32_t> graphical_session_leader() override {
        return real_.graphical_session_leader();
    }
    std::optional<uint32_t> request_close(uint32_t pid) override {
        return real_.request_close(pid);
    }
    platform::TerminateOutcome terminate(uint32_t pid) override { return real_.terminate(pid); }

  private:
    platform::ProcessTable& real_;
    const std::vector<pid_t>& children_;
};

class RealProcessesTest : public ::testing::Test {
  protected:
    ~RealProcessesTest() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A copy of sleep at `relative` under the temp folder, named so that no
    // other process on the machine shares its name.
    std::string copy_of_sleep(const std::string& relative) {
        // /proc shows resolved paths; the temp folder may sit behind a link.
        fs::path target = fs::canonical(dir_.path()) / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(sleep_binary(), target);
        fs::permissions(target, fs::perms::owner_all);
        return target.string();
    }

    static fs::path sleep_binary() {
        for (const char* p : {"/usr/bin/sleep", "/bin/sleep"}) {
            if (fs::exists(p)) return p;
        }
        return {};
    }

    // Starts `exe`, optionally deaf to SIGTERM (an ignored signal stays ignored
    // across exec), and waits until it runs as `exe`.
    pid_t spawn(const std::string& exe, bool ignore_term = false) {
        return spawn_with(exe, {}, [ignore_term] {
            if (ignore_term) ::signal(SIGTERM, SIG_IGN);
        });
    }

    // Starts `exe` through `launcher` (a program that ends by running the
    // rest of its command line), after `in_child` ran in the new process.
    pid_t spawn_with(
        const std::string& exe, std::vector<std::string> launcher,
        const std::function<void()>& in_child = [] {}, bool wait_for_exe = true) {
        launcher.push_back(exe);
        launcher.push_back("60");
        std::vector<char*> argv;
        for (auto& word : launcher) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            in_child();
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        children_.push_back(pid);
        if (wait_for_exe) {
            EXPECT_TRUE(test::wait_for([&] { return exe_of(pid) == exe; })) << exe;
        }
        return pid;
    }

    // Started as the unprivileged user nobody.
    pid_t spawn_as_nobody(const std::string& exe) {
        return spawn_with(
            exe, {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"});
    }

    // Lets every user run `file` and reach it.
    void open_to_all(const fs::path& file) {
        for (fs::path p = file; p != fs::canonical(dir_.path()).parent_path();
             p = p.parent_path()) {
            fs::permissions(p, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        }
    }

    // A copy of this test process that waits for a signal: same executable,
    // another pid.
    pid_t spawn_twin() {
        pid_t pid = ::fork();
        if (pid == 0) {
            while (true) ::pause();
        }
        children_.push_back(pid);
        return pid;
    }

    // Reaps `pid`: the signal that ended it, or 0 when it is still running.
    int reap(pid_t pid) {
        int status = 0;
        if (!test::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return 0;
        std::erase(children_, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }

    bool alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

    // A name no other process has: the test's pid and a per-test word.
    std::string unique(const std::string& word) {
        return "qv-" + std::to_string(::getpid()) + "-" + word;
    }

    test::TempDir dir_;
    std::vector<pid_t> children_;
    std::unique_ptr<platform::ProcessTable> real_ = platform::make_process_table();
    ConfinedTable confined_{*real_, children_};
    platform::ProcessTable* table_ = &confined_;
    test::LogCapture logs_;
};

TEST_F(RealProcessesTest, SnapshotNamesProcessesByTheirWholeFileName) {
    // Longer than the kernel's 15-byte short name, and its file removed while it runs.
    std::string long_exe = copy_of_sleep(unique("a-rather-long-program-name"));
    std::string gone_exe = copy_of_sleep("sub/" + unique("removed"));
    pid_t long_pid = spawn(long_exe);
    pid_t gone_pid = spawn(gone_exe);
    fs::remove(gone_exe);

    auto snapshot = real_->snapshot();
    auto find = [&](pid_t pid) -> std::optional<platform::ProcessEntry> {
        for (const auto& p : snapshot) {
            if (p.pid == static_cast<uint32_t>(pid)) return p;
        }
        return std::nullopt;
    };
    auto long_entry = find(long_pid);
    ASSERT_TRUE(long_entry);
    EXPECT_EQ(long_entry->name, unique("a-rather-long-program-name"));
    EXPECT_EQ(long_entry->exe_path, long_exe);
    auto gone_entry = find(gone_pid);
    ASSERT_TRUE(gone_entry);
    EXPECT_EQ(gone_entry->exe_path, gone_exe);
    EXPECT_EQ(gone_entry->name, unique("removed"));

    EXPECT_EQ(table_->own_pid(), static_cast<uint32_t>(::getpid()));
    auto own = table_->own_exe_path();
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, fs::read_symlink("/proc/self/exe").string());
}

TEST_F(RealProcessesTest, UnreapedChildIsNoLongerPresent) {
    pid_t pid = spawn(copy_of_sleep(unique("zombie")));
    EXPECT_TRUE(table_->is_present(static_cast<uint32_t>(pid)));
    ::kill(pid, SIGKILL);
    // Until reaped it is a zombie, which has left as far as closing goes.
    EXPECT_TRUE(test::wait_for([&] { return !table_->is_present(static_cast<uint32_t>(pid)); }));
    EXPECT_EQ(reap(pid), SIGKILL);
}

TEST_F(RealProcessesTest, PoliteRequestEndsAProcessThatListens) {
    std::string exe = copy_of_sleep(unique("polite"));
    pid_t pid = spawn(exe);
    Sleeper sleeper;  // real pacing: the process ends on its own within the first look
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, exe), 1u);
    EXPECT_EQ(reap(pid), SIGTERM);
    EXPECT_TRUE(logs_.contains("exited gracefully after the close request"));
}

TEST_F(RealProcessesTest, ProcessDeafToTheRequestIsKilledAfterTheGracePeriod) {
    std::string exe = copy_of_sleep(unique("deaf"));
    pid_t pid = spawn(exe, /*ignore_term=*/true);
    Sleeper sleeper(0.01);
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, exe), 1u);
    EXPECT_EQ(reap(pid), SIGKILL);
    EXPECT_TRUE(logs_.contains("did not exit after 3s; falling back to SIGKILL"));
}

TEST_F(RealProcessesTest, NameClosesEveryCopyAndNothingInAFolderOfThatName) {
    std::string name = unique("twin");
    pid_t first = spawn(copy_of_sleep("one/" + name));
    pid_t second = spawn(copy_of_sleep("two/" + name));
    // A folder whose name begins with the target holds a bystander.
    pid_t bystander = spawn(copy_of_sleep(name + " tools/helper-" + unique("bystander")));
    Sleeper sleeper(0.01);

    uint64_t ended = kill_process_by_path({*table_, sleeper}, " " + name + " ");
    EXPECT_EQ(ended, 2u);
    EXPECT_NE(reap(first), 0);
    EXPECT_NE(reap(second), 0);
    EXPECT_TRUE(alive(bystander));
}

TEST_F(RealProcessesTest, NeverClosesItselfNorAnotherCopyOfItself) {
    auto own = table_->own_exe_path();
    ASSERT_TRUE(own);
    pid_t twin = spawn_twin();
    Sleeper sleeper(0.01);
    std::string own_name = fs::path(*own).filename().string();
    for (const std::string& path : {*own, own_name}) {
        EXPECT_EQ(kill_process_by_path({*table_, sleeper}, path), 0u) << path;
    }
    EXPECT_TRUE(alive(twin));
    for (pid_t pid : {::getpid(), twin}) {
        EXPECT_TRUE(logs_.contains("warning [kill] refusing to terminate pid " +
                                   std::to_string(pid) + " (" + *own + "): it is Quorvel itself"));
    }
}

TEST_F(RealProcessesTest, FullPathClosesThatCopyAloneAndNeverAnotherUsers) {
    std::string name = unique("copy");
    std::string exe = copy_of_sleep("one/" + name);
    std::string elsewhere = copy_of_sleep("two/" + name);
    open_to_all(exe);
    pid_t mine = spawn(exe);
    pid_t theirs = spawn_as_nobody(exe);
    pid_t same_name = spawn(elsewhere);
    Sleeper sleeper(0.01);

    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, exe), 1u);
    EXPECT_NE(reap(mine), 0);
    EXPECT_TRUE(alive(same_name));
    EXPECT_TRUE(alive(theirs));
    EXPECT_TRUE(logs_.contains("info [kill] sparing pid " + std::to_string(theirs) + " (" + exe +
                               "): it belongs to another user"));

    // By name: the copy in the other folder, still not the other user's.
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, name), 1u);
    EXPECT_NE(reap(same_name), 0);
    EXPECT_TRUE(alive(theirs));
}

TEST_F(RealProcessesTest, FullPathClosesOnlyTheCopyOfThatLetterCase) {
    std::string name = unique("prog");
    std::string lower = copy_of_sleep("x/a/" + name);
    std::string upper = copy_of_sleep("x/A/" + name);
    pid_t lower_pid = spawn(lower);
    pid_t upper_pid = spawn(upper);
    Sleeper sleeper(0.01);

    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, lower), 1u);
    EXPECT_NE(reap(lower_pid), 0);
    EXPECT_TRUE(alive(upper_pid));

    // Nothing runs at the lower-case path now: asked exactly, the other case
    // is another program and is left alone; asked by a stored key, it is the
    // program that key stands for.
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, lower, PathMatch::Exact), 0u);
    EXPECT_TRUE(alive(upper_pid));
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, lower, PathMatch::ExactThenKey), 1u);
    EXPECT_NE(reap(upper_pid), 0);
}

TEST_F(RealProcessesTest, AnotherUsersProcessIsNeverSignalledByTheTable) {
    std::string exe = copy_of_sleep(unique("theirs"));
    open_to_all(exe);
    pid_t theirs = spawn_as_nobody(exe);
    auto pid = static_cast<uint32_t>(theirs);
    EXPECT_EQ(table_->request_close(pid), 0u);
    EXPECT_EQ(table_->terminate(pid), TerminateOutcome::Unreachable);
    EXPECT_TRUE(alive(theirs));
}

// A program started through setsid leads a session of its own, as services
// and sandboxes do: it is closed like any other.
TEST_F(RealProcessesTest, ProgramLeadingASessionOfItsOwnIsClosed) {
    std::string exe = copy_of_sleep(unique("leader"));
    pid_t leader = spawn_with(exe, {}, [] { ::setsid(); });
    Sleeper sleeper(0.01);
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, exe), 1u);
    EXPECT_EQ(reap(leader), SIGTERM);
    EXPECT_FALSE(logs_.contains("[kill] sparing pid " + std::to_string(leader)));
}

TEST_F(RealProcessesTest, OwnAncestorIsNeverSignalled) {
    // A shell of a name of its own runs the closer as its child and asks it to
    // close that very shell, then says whether it lived on.
    fs::path shell = fs::canonical(dir_.path()) / unique("shell");
    fs::copy_file("/bin/sh", shell);
    fs::permissions(shell, fs::perms::owner_all);
    std::string tool = test::built("tests/close_program");
    auto run = platform::run_process_with_input(
        {shell.string(), "-c", "echo $$; \"$0\" \"$1\"; echo lived on", tool, shell.string()}, {},
        "", std::chrono::seconds(30));
    ASSERT_TRUE(run);
    size_t end = run->out.find('\n');
    ASSERT_NE(end, std::string::npos) << run->out;
    std::string shell_pid = run->out.substr(0, end);
    EXPECT_EQ(run->out.substr(end + 1), "0\nlived on\n");
    EXPECT_NE(run->err.find("[kill] sparing pid " + shell_pid + " (" + shell.string() +
                            "): it is an ancestor of Quorvel"),
              std::string::npos)
        << run->err;
}

TEST_F(RealProcessesTest, DisplayServerIsNeverSignalled) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    std::string exe = (fs::canonical(dir_.path()) / unique("xserver")).string();
    fs::copy_file("/usr/bin/Xvfb", exe);
    fs::permissions(exe, fs::perms::owner_all);
    test::XvfbServer server(exe);
    ASSERT_TRUE(server.listening());
    children_.push_back(server.pid());  // seen by the confined table; ended by the server
    pid_t bystander = spawn(copy_of_sleep(unique("bystander")));

    EXPECT_TRUE(table_->is_display_server(static_cast<uint32_t>(server.pid())));
    EXPECT_FALSE(table_->is_display_server(static_cast<uint32_t>(bystander)));
    Sleeper sleeper(0.01);
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, exe), 0u);
    EXPECT_TRUE(server.running());
    EXPECT_TRUE(logs_.contains("info [kill] sparing pid " + std::to_string(server.pid()) + " (" +
                               exe + "): it is the display server"));
    std::erase(children_, server.pid());
}

// A Wayland compositor serves the display as an X server does: it listens on
// wayland-N in the runtime folder.
TEST_F(RealProcessesTest, WaylandCompositorIsTheDisplayServer) {
    // A child listening on a socket of that name; its pid once it listens.
    auto listener = [&](const std::string& name) {
        std::string path = (fs::canonical(dir_.path()) / name).string();
        int ready[2];
        if (::pipe(ready) != 0) return pid_t{-1};
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                ::listen(fd, 1) != 0 || ::write(ready[1], "x", 1) != 1) {
                ::_exit(1);
            }
            while (true) ::pause();
        }
        children_.push_back(pid);
        ::close(ready[1]);
        char c = 0;
        bool listening = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        EXPECT_TRUE(listening) << path;
        return pid;
    };
    pid_t compositor = listener("wayland-" + unique("1"));
    pid_t other = listener(unique("socket"));
    ASSERT_GT(compositor, 0);
    ASSERT_GT(other, 0);
    EXPECT_TRUE(table_->is_display_server(static_cast<uint32_t>(compositor)));
    EXPECT_FALSE(table_->is_display_server(static_cast<uint32_t>(other)));
}

// A Flatpak app runs inside bwrap, whose process in the sandbox is named by
// the app's launcher as the app is, and ignores a polite request as the
// sandbox's first process. The app is asked first and leaves on it; the
// sandbox leaves with it, never the app killed inside a killed sandbox.
TEST_F(RealProcessesTest, SandboxedAppIsAskedBeforeItsSandbox) {
    if (!fs::exists("/usr/bin/bwrap")) GTEST_SKIP() << "no bwrap";
    const std::string app_id = "org.quorvel.Closer" + std::to_string(::getpid());
    fs::path info = fs::canonical(dir_.path()) / "flatpak-info";
    std::ofstream(info) << "[Application]\nname=" << app_id << "\n";
    std::string exe = copy_of_sleep(unique("sandboxed"));
    std::string folder = fs::canonical(dir_.path()).string();
    pid_t sandbox = spawn_with(
        exe,
        {"/usr/bin/bwrap",
         "--ro-bind",
         "/usr",
         "/usr",
         "--symlink",
         "usr/lib",
         "/lib",
         "--symlink",
         "usr/lib64",
         "/lib64",
         "--proc",
         "/proc",
         "--dev",
         "/dev",
         "--ro-bind",
         folder,
         folder,
         "--ro-bind",
         info.string(),
         "/.flatpak-info",
         "--unshare-pid",
         "--new-session",
         "--die-with-parent"},
        [] {}, /*wait_for_exe=*/false);
    const std::string launcher = "/var/lib/flatpak/exports/bin/" + app_id;
    // The sandbox's first process and the app, both under the launcher's name.
    auto sandboxed = [&] {
        std::vector<platform::ProcessEntry> found;
        for (const auto& p : table_->snapshot()) {
            if (p.exe_path == launcher) found.push_back(p);
        }
        return found;
    };
    uint32_t app = 0;
    bool refused = false;  // no sandbox can be made here (no user namespaces, say)
    ASSERT_TRUE(test::wait_for([&] {
        refused = ::waitpid(sandbox, nullptr, WNOHANG) == sandbox;
        for (const auto& p : sandboxed()) {
            if (p.parent_pid != static_cast<uint32_t>(sandbox) &&
                exe_of(static_cast<pid_t>(p.pid)) == exe) {
                app = p.pid;
            }
        }
        return refused || app != 0;
    }));
    if (refused) {
        std::erase(children_, sandbox);
        GTEST_SKIP() << "bwrap cannot make a sandbox here";
    }

    Sleeper sleeper;  // real pacing: the sandbox needs a moment to follow its app
    EXPECT_GE(kill_process_by_path({*table_, sleeper}, launcher), 1u);
    // bwrap passes on how its app ended: by the polite SIGTERM, not SIGKILL.
    int status = 0;
    ASSERT_TRUE(test::wait_for([&] { return ::waitpid(sandbox, &status, WNOHANG) == sandbox; }));
    std::erase(children_, sandbox);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_TRUE(logs_.contains("[soft_kill] pid " + std::to_string(app) + " (" + launcher +
                               ") exited gracefully"));
    EXPECT_FALSE(logs_.contains("[soft_kill] SIGKILL succeeded"));
}

TEST_F(RealProcessesTest, ProgramInAFolderThatIsNotUtf8IsClosedByItsKey) {
    std::string exe = copy_of_sleep("bad-\xff\xfe-folder/" + unique("prog"));
    pid_t pid = spawn(exe);
    std::string key = program_key(exe);
    ASSERT_EQ(key, to_valid_utf8(key));
    ASSERT_NE(key, exe);
    Sleeper sleeper(0.01);
    EXPECT_EQ(kill_process_by_path({*table_, sleeper}, key), 1u);
    EXPECT_NE(reap(pid), 0);
}

}  // namespace
}  // namespace quorvel::domain
