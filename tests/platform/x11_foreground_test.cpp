// The X11 foreground reader on a private Xvfb, with real windows of real
// programs: the monitor's sample of them.
#include "platform/linux/x11.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "plugins/app_monitor/foreground_sample.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class X11ForegroundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
        server_ = std::make_unique<test::XvfbServer>();
        ASSERT_TRUE(server_->listening());
        display_ = std::make_unique<test::ScopedEnv>("DISPLAY", server_->display().c_str());
        reader_ = make_x11_foreground_reader();
        // Reachable by every user, as a program installed for all would be.
        root_ = fs::canonical(dir_.path());
        fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read |
                                   fs::perms::others_exec | fs::perms::group_read |
                                   fs::perms::group_exec);
    }

    void TearDown() override {
        for (pid_t pid : windows_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A copy of the test window at `relative`, started (as nobody when asked);
    // it has made itself the active window once this returns.
    pid_t show_window(const std::string& relative, bool as_nobody = false) {
        fs::path exe = root_ / relative;
        fs::create_directories(exe.parent_path());
        fs::permissions(exe.parent_path(), fs::perms::owner_all | fs::perms::others_read |
                                               fs::perms::others_exec | fs::perms::group_read |
                                               fs::perms::group_exec);
        fs::copy_file(std::string(QUORVEL_BINARY_DIR) + "/tests/x11_focus_window", exe);
        fs::permissions(exe,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        std::string log = (root_ / ("window-" + std::to_string(windows_.size()))).string();
        std::vector<std::string> words;
        if (as_nobody) {
            words = {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"};
        }
        words.push_back(exe.string());
        words.push_back("Focus title");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        windows_.push_back(pid);
        EXPECT_TRUE(test::wait_for([&] {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().starts_with("window ");
        })) << exe;
        return pid;
    }

    bool in_front(pid_t pid) {
        auto sample = reader_->sample();
        return sample && sample->pid == static_cast<uint32_t>(pid);
    }

    test::TempDir dir_;
    fs::path root_;
    std::unique_ptr<test::XvfbServer> server_;
    std::unique_ptr<test::ScopedEnv> display_;
    std::unique_ptr<ForegroundReader> reader_;
    std::vector<pid_t> windows_;
};

TEST_F(X11ForegroundTest, ProgramInAFolderThatIsNotUtf8IsSampledAsValidText) {
    std::string raw = (root_ / "bad-\xff\xfe-folder" / "Focus-App").string();
    pid_t pid = show_window("bad-\xff\xfe-folder/Focus-App");
    ASSERT_TRUE(test::wait_for([&] { return in_front(pid); }));

    auto sample = plugins::sample_foreground(reader_.get());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->exe_path, plugins::program_key(raw));
    EXPECT_EQ(sample->exe_path, to_valid_utf8(sample->exe_path));
    EXPECT_NE(sample->exe_path.find("bad-\xEF\xBF\xBD\xEF\xBF\xBD-folder/focus-app"),
              std::string::npos)
        << sample->exe_path;
    EXPECT_EQ(sample->exe_stem, "focus-app");
    EXPECT_EQ(sample->title, "Focus title");
}

TEST_F(X11ForegroundTest, WindowOfAnotherUsersProcessIsNoForegroundProgram) {
    pid_t mine = show_window("mine/focus-app");
    ASSERT_TRUE(test::wait_for([&] { return in_front(mine); }));

    pid_t theirs = show_window("theirs/focus-app", /*as_nobody=*/true);
    // Their window takes the front; from then on nothing counts as in front.
    ASSERT_TRUE(test::wait_for([&] { return !in_front(mine); }));
    for (int i = 0; i < 20; ++i) {
        auto sample = reader_->sample();
        EXPECT_FALSE(sample) << "credited to pid " << sample->pid << " (theirs: " << theirs << ")";
        if (sample) break;
        ::usleep(5000);
    }
}

}  // namespace
}  // namespace quorvel::platform
