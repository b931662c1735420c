// Root's lock on the hosts file's writers, taken by the program's own writer
// when it runs as root: a real lock file in a temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/hosts.h"
#include "support/small_file.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class HostsLockTest : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root's writers share root's lock";
        ::chmod(dir_.path().c_str(), 0755);
        fs::create_directories(locks_);
        ::chmod(locks_.c_str(), 0755);
        std::ofstream(hosts_) << "127.0.0.1 localhost\n";
    }
    std::unique_ptr<HostsWriter> writer() {
        return make_direct_hosts_writer(make_hosts_files(hosts_.string(), lock_.string()), 0);
    }

    test::TempDir dir_;
    fs::path hosts_ = dir_.path() / "hosts";
    fs::path locks_ = dir_.path() / "run";
    fs::path lock_ = locks_ / "quorvel-hosts.lock";
};

TEST_F(HostsLockTest, TheLockIsAFileOfRootsAloneMadeWhenMissing) {
    ASSERT_TRUE(writer()->write_blocklist(blocklist_entries({"a.com"})));
    struct stat st {};
    ASSERT_EQ(::lstat(lock_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Taken again on the next write, as it stands.
    ASSERT_TRUE(writer()->write_blocklist(blocklist_entries({"b.com"})));
}

// A lock others could open, swap or hold would let two writers in at once, or
// none: such a lock is refused, and nothing is written.
TEST_F(HostsLockTest, ALockOthersCouldTouchIsRefused) {
    fs::path elsewhere = dir_.path() / "elsewhere";
    std::ofstream(elsewhere) << "root's own\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a link", [&] { fs::create_symlink(elsewhere, lock_); }, "it is a link"},
        {"a file of another user",
         [&] {
             std::ofstream(lock_).close();
             ::chmod(lock_.c_str(), 0600);
             ASSERT_EQ(::chown(lock_.c_str(), 65534, 65534), 0);
         },
         "it is not a file of root's alone"},
        // Anyone who may open it may hold it.
        {"a file others may open",
         [&] {
             std::ofstream(lock_).close();
             ::chmod(lock_.c_str(), 0644);
         },
         "it is not a file of root's alone"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_.c_str(), 0600), 0); },
         "it is not a file of root's alone"},
        {"a folder others may write to", [&] { ::chmod(locks_.c_str(), 01777); },
         "its folder can be changed by users other than root"},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto r = writer()->write_blocklist(blocklist_entries({"a.com"}));
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().display(),
                  "io error: refusing to lock " + lock_.string() + ": " + c.why)
            << c.name;
        EXPECT_EQ(test::read_small_file(hosts_), "127.0.0.1 localhost\n") << c.name;
        EXPECT_EQ(test::read_small_file(elsewhere), "root's own\n") << c.name;
        ::chmod(locks_.c_str(), 0755);
        fs::remove(lock_);
    }
}

// While another writer holds the lock, a write waits; it lands once the lock
// is let go.
TEST_F(HostsLockTest, AWriteWaitsForTheWriterHoldingTheLock) {
    auto held = make_hosts_files(hosts_.string(), lock_.string())->lock_writers();
    ASSERT_TRUE(held.has_value());
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        EXPECT_TRUE(writer()->write_blocklist(blocklist_entries({"a.com"})));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    EXPECT_EQ(test::read_small_file(hosts_), "127.0.0.1 localhost\n");
    held->reset();
    EXPECT_TRUE(test::wait_for([&] { return done.load(); }, std::chrono::seconds(30)));
    waiting.join();
    EXPECT_TRUE(
        hosts_bytes_in_step(test::read_small_file(hosts_), 0, blocklist_entries({"a.com"})));
}

// A writer that never lets go keeps no one waiting for ever: the wait has a
// deadline, after which the write gives up and changes nothing.
TEST_F(HostsLockTest, AWriteGivesUpOnALockHeldPastTheDeadline) {
    auto held = make_hosts_files(hosts_.string(), lock_.string())->lock_writers();
    ASSERT_TRUE(held.has_value());
    auto waiting = make_direct_hosts_writer(
        make_hosts_files(hosts_.string(), lock_.string(), std::chrono::milliseconds(300)), 0);
    auto r = waiting->write_blocklist(blocklist_entries({"a.com"}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "io error: another writer of the hosts file held " +
                                       lock_.string() + " for 0.3 seconds; nothing was changed");
    EXPECT_EQ(test::read_small_file(hosts_), "127.0.0.1 localhost\n");
    held->reset();
    EXPECT_TRUE(waiting->write_blocklist(blocklist_entries({"a.com"})));
}

}  // namespace
}  // namespace quorvel::platform
