// The real program's answers to --help, --version and unknown options: on the
// right stream, with the right exit code, and without creating anything in a
// home folder that starts empty.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/run.h"
#include "support/built.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p) {
    return quorvel::test::read_small_file(p);
}

// Runs the built program with only a home and XDG folders inside `home`;
// its output goes to files beside that folder. Killed after 10 seconds.
Outcome run_quorvel(const std::vector<std::string>& args, const fs::path& home,
                    const fs::path& outputs) {
    std::string exe = quorvel::test::built("src/quorvel");
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_STATE_HOME=" + (home / "state").string(),
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        "TMPDIR=" + (home / "tmp").string(),
        "PATH=/usr/bin:/bin",
    };
    fs::path out_file = outputs / "stdout";
    fs::path err_file = outputs / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (chdir(home.c_str()) != 0) _exit(127);
        std::vector<char*> argv{exe.data()};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    Outcome result;
    if (pid < 0) return result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "quorvel did not exit within 10 seconds";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = slurp(out_file);
    result.err = slurp(err_file);
    return result;
}

struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_has;  // empty: standard output stays empty
    std::string err_has;  // empty: standard error stays empty
};

TEST(CommandLine, AnswersWithoutTouchingTheHomeFolder) {
    const std::string version_line = std::string("Quorvel ") + QUORVEL_VERSION + "\n";
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: quorvel", ""},
        {{"-h"}, 0, "--version", ""},
        {{"--version"}, 0, version_line, ""},
        {{"--autostart", "--version"}, 0, version_line, ""},
        {{"--bogus"}, 2, "", "unrecognised argument '--bogus'"},
        {{"--autostart", "-x"}, 2, "", "Usage: quorvel"},
        {{"stray"}, 2, "", "unrecognised argument 'stray'"},
        // A link to the program is an argument it takes, whatever page it names.
        {{"quorvel://websites", "--version"}, 0, version_line, ""},
        {{"quorvel://no-such-page", "--help"}, 0, "quorvel://PAGE", ""},
        {{"quorvel://websites", "stray"}, 2, "", "unrecognised argument 'stray'"},
        {{"quorvelx://websites"}, 2, "", "unrecognised argument 'quorvelx://websites'"},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        quorvel::test::TempDir home;
        quorvel::test::TempDir outputs;
        Outcome o = run_quorvel(c.args, home.path(), outputs.path());
        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        if (c.out_has.empty()) {
            EXPECT_EQ(o.out, "");
        } else {
            EXPECT_NE(o.out.find(c.out_has), std::string::npos) << o.out;
        }
        if (c.err_has.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.err_has), std::string::npos) << o.err;
        }
        EXPECT_TRUE(fs::is_empty(home.path())) << "something was created in the home folder";
    }
}

// The parser alone: which arguments it takes, and the page a link names.
TEST(CommandLine, LinksToThePageOpenOnlyThePagesTheWindowHas) {
    using quorvel::app::CommandLineAction;
    struct ParseCase {
        std::vector<std::string> args;
        CommandLineAction action;
        std::optional<std::string> page;
    };
    const std::vector<ParseCase> cases = {
        {{}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://websites"}, CommandLineAction::Run, "websites"},
        {{"quorvel://websites/"}, CommandLineAction::Run, "websites"},
        {{"Quorvel://Settings"}, CommandLineAction::Run, "settings"},
        {{"--autostart", "quorvel://insights"}, CommandLineAction::Run, "insights"},
        {{"quorvel://schedule", "quorvel://apps"}, CommandLineAction::Run, "schedule"},
        {{"quorvel://dashboard"}, CommandLineAction::Run, "dashboard"},
        // Taken, but they name no page: the window is only shown.
        {{"quorvel://nowhere", "quorvel://apps"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://localhost/"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://localhost/index.html"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://websites//"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://websites?x=1"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://websites#top"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://user@websites"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://web%73ites"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel:websites"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel:///websites"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://"}, CommandLineAction::Run, std::nullopt},
        {{"quorvel://profile"}, CommandLineAction::Run, std::nullopt},
        // Not links to the program.
        {{"quorvel"}, CommandLineAction::Invalid, std::nullopt},
        {{"quorvel:"}, CommandLineAction::Invalid, std::nullopt},
        {{"quorvels://websites"}, CommandLineAction::Invalid, std::nullopt},
        {{"https://websites"}, CommandLineAction::Invalid, std::nullopt},
        {{"websites"}, CommandLineAction::Invalid, std::nullopt},
        {{"quorvel://websites", "--help"}, CommandLineAction::Help, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<const char*> argv{"quorvel"};
        for (const auto& a : c.args) argv.push_back(a.c_str());
        auto cli = quorvel::app::parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cli.action, c.action);
        EXPECT_EQ(cli.page, c.page);
        // A launch handed over to the running instance is read the same way.
        std::vector<std::string> launch{"quorvel"};
        launch.insert(launch.end(), c.args.begin(), c.args.end());
        if (c.action == CommandLineAction::Run) {
            EXPECT_EQ(quorvel::app::linked_page(launch), c.page);
        }
    }
}

}  // namespace
