// The hosts file as other programs leave it: a link to the real file, an edit
// made while we rewrite, temporary files of a writer that was killed.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "domain/website_blocker/hosts_fixture.h"

namespace quorvel::test {
namespace {

using HostsFileFaults = HostsTest;

// Another program: a real child process that appends a line to the file.
void append_from_another_process(const std::string& path, const std::string& line) {
    // A separate process makes the append a real outside edit, not one made through this process's
    // streams.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FILE* f = std::fopen(path.c_str(), "a");
        // _exit in the child skips the parent's exit handlers and test teardown, which must not
        // run twice.
        if (f == nullptr) ::_exit(1);
        std::fputs((line + "\n").c_str(), f);
        ::_exit(std::fclose(f) == 0 ? 0 : 1);
    }
    int status = 0;
    // These ASSERTs return only from this helper, not from the calling test.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(HostsFileFaults, ALinkedHostsFileIsWrittenThroughAndStaysALink) {
    auto real_dir = root_ / "real";
    std::filesystem::create_directories(real_dir);
    std::string target = (real_dir / "hosts.system").string();
    write_file(target, "127.0.0.1 localhost\n");
    ::chmod(target.c_str(), 0644);
    std::filesystem::remove(hosts_);
    // The link is relative to the etc folder: three levels up reaches root_, which holds real.
    std::filesystem::create_symlink("../../../real/hosts.system", hosts_);

    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(hosts_));
    EXPECT_EQ(std::filesystem::read_symlink(hosts_), "../../../real/hosts.system");
    EXPECT_TRUE(hosts_blocks("a.com"));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // The temporary file lay beside the file it replaced, and is gone.
    ASSERT_EQ(script_->temp_paths.size(), 1u);
    // The temporary file was made beside the link's target, not beside the link.
    EXPECT_EQ(std::filesystem::path(script_->temp_paths[0]).parent_path(), real_dir);
    // Afterwards real_dir holds only hosts.system: the temporary file was moved into place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real_dir), {}), 1);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
}

TEST_F(HostsFileFaults, AnEditMadeDuringTheRewriteIsKept) {
    int edits = 0;
    // The hook runs after each temporary write; the first two runs append a line, the third
    // appends none, so the third attempt finds the file still and succeeds, making three temporary
    // paths.
    script_->after_write_temp = [&] {
        if (edits < 2)
            append_from_another_process(hosts_, "10.0.0." + std::to_string(++edits) + " nas");
    };
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    std::string after = read_file(hosts_);
    // Both outside edits survive, ahead of the empty line and the new section.
    EXPECT_EQ(after.find("127.0.0.1 localhost\n10.0.0.1 nas\n10.0.0.2 nas\n\n# >>>"), 0u) << after;
    EXPECT_TRUE(hosts_blocks("a.com"));
    EXPECT_EQ(script_->temp_paths.size(), 3u);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
}

TEST_F(HostsFileFaults, AFileThatNeverHoldsStillIsLeftAsItsEditorsMadeIt) {
    int edits = 0;
    script_->after_write_temp = [&] {
        // Appending after every attempt means no attempt ever sees the file hold still.
        append_from_another_process(hosts_, "# edit " + std::to_string(++edits));
    };
    auto r = blocker_->apply_website_blocklist({"a.com"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "io error: " + hosts_ +
                                       " kept changing while it was being rewritten; it was left "
                                       "as it is");
    std::string expected = "127.0.0.1 localhost\n";
    // One edit per attempt, kHostsRewriteAttempts in all; the file holds exactly those and no
    // section.
    for (int i = 1; i <= platform::kHostsRewriteAttempts; ++i) {
        expected += "# edit " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(read_file(hosts_), expected);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
}

TEST_F(HostsFileFaults, LeftoverTemporaryFilesOfEndedWritersGo) {
    auto etc = root_ / "System32" / "drivers" / "etc";
    // A process that runs (and writes) now keeps its file; so do other names.
    pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string kept_running = "hosts.quorvel-" + std::to_string(running) + ".tmp";
    // Above any process id the kernel hands out.
    const std::string stale = "hosts.quorvel-" + std::to_string(INT_MAX) + ".tmp";
    // Only names of the form hosts.quorvel-<number>.tmp whose process is gone are removed; a
    // non-numeric id, another base name or a .bak file stays.
    for (const auto& name : {stale, kept_running, std::string("hosts.quorvel-x.tmp"),
                             std::string("hosts.bak"), std::string("other.quorvel-1.tmp")}) {
        write_file((etc / name).string(), "half a hosts file");
    }
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    auto names = folder_entries();
    std::sort(names.begin(), names.end());
    // Everything but the stale file remains.
    std::vector<std::string> expected = {"hosts", "hosts.bak", kept_running, "hosts.quorvel-x.tmp",
                                         "other.quorvel-1.tmp"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    // Once that writer is gone, the next write takes its file away too.
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    // With the child reaped, its id no longer names a live process, so its file is removed.
    EXPECT_FALSE(std::filesystem::exists(etc / kept_running));
}

TEST_F(HostsFileFaults, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
    std::string victim = (root_ / "victim").string();
    write_file(victim, "keep me\n");
    // The very name the blocker picks for this process's temporary file.
    std::string temp = hosts_ + ".quorvel-" + std::to_string(::getpid()) + ".tmp";
    std::filesystem::create_symlink(victim, temp);
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    // The link was not followed: the file it points at is unchanged.
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_TRUE(hosts_blocks("a.com"));
    // The replace left a regular file, not the planted link.
    EXPECT_FALSE(std::filesystem::is_symlink(hosts_));
}

// Sets or clears the file's immutable flag; false where the file system has none.
bool set_immutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // FS_IOC_GETFLAGS fails where the file system keeps no such flags, and the function then
    // returns false.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

TEST_F(HostsFileFaults, RootThatIsRefusedIsToldWhatFailedNotToElevate) {
    // Only root can set the immutable flag; without root a refusal would take the elevation path
    // instead.
    if (::geteuid() != 0) GTEST_SKIP() << "only root is refused this way";
    if (!set_immutable(hosts_, true)) GTEST_SKIP() << "no immutable files here";
    auto r = blocker_->apply_website_blocklist({"a.com"});
    // Cleared before the assertions so that a failing one does not leave a file that cannot be
    // removed.
    set_immutable(hosts_, false);
    ASSERT_FALSE(r.has_value());
    // A refusal not flagged as access denied: the plain io text naming the replace, with no
    // elevation advice.
    EXPECT_EQ(r.error().display(),
              "io error: replacing " + hosts_ + " failed: Operation not permitted (os error 1)");
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
}

}  // namespace
}  // namespace quorvel::test
