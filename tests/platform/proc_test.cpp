// What /proc tells of a process: its owner and the program it runs, read from
// real child processes.
#include "platform/linux/proc.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// A child running `argv`, killed and reaped at the end of the test.
class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    uint32_t pid() const { return static_cast<uint32_t>(pid_); }
    // True once the child runs `exe` (it starts as a copy of this test).
    bool runs(const std::string& exe) const {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec)
            .string()
            .starts_with(exe);
    }

  private:
    pid_t pid_ = -1;
};

// A process id that names nobody: a child's after it was reaped.
uint32_t gone_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<uint32_t>(pid);
}

TEST(Proc, RealUidOfAProcess) {
    struct Case {
        std::string name;
        std::vector<std::string> argv;  // empty: this process
        std::optional<uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {"this process", {}, ::getuid()},
        {"another user's",
         {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups",
          "/usr/bin/sleep", "60"},
         65534u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.argv.empty()) {
            EXPECT_EQ(real_uid_of(static_cast<uint32_t>(::getpid())), c.expected);
            continue;
        }
        Child child(c.argv);
        ASSERT_TRUE(test::wait_for([&] { return child.runs("/usr/bin/sleep"); }));
        EXPECT_EQ(real_uid_of(child.pid()), c.expected);
    }
    EXPECT_EQ(real_uid_of(gone_pid()), std::nullopt);
}

TEST(Proc, ProgramPathOfAProcess) {
    EXPECT_EQ(program_path_of(static_cast<uint32_t>(::getpid())).value_or("<none>"),
              fs::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(program_path_of(gone_pid()).has_value());

    // A program removed while it runs is still known by its path.
    test::TempDir dir;
    fs::path copy = dir.path() / "editor";
    fs::copy_file("/usr/bin/sleep", copy);
    Child child({copy.string(), "60"});
    ASSERT_TRUE(test::wait_for([&] { return child.runs(copy.string()); }));
    fs::remove(copy);
    ASSERT_TRUE(test::wait_for([&] { return child.runs(copy.string() + " (deleted)"); }));
    EXPECT_EQ(program_path_of(child.pid()).value_or("<none>"), copy.string());
}

}  // namespace
}  // namespace quorvel::platform
