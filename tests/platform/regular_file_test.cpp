// Reading small files whole, by name or through a descriptor: anything that is
// not a regular file is refused without being read, and so is anything over the
// cap; a /proc file whose process has gone answers so rather than throwing.
#include "platform/linux/regular_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "platform/linux/proc.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsRegularFilesUpToTheCapAndRefusesEverythingElse) {
    test::TempDir dir;
    auto path = [&](const char* name) { return (dir.path() / name).string(); };
    std::ofstream(path("exact")) << "12345678";
    std::ofstream(path("over")) << "123456789";
    std::ofstream(path("empty"));
    fs::create_symlink(path("exact"), path("link-to-file"));
    fs::create_symlink("/dev/zero", path("link-to-zero"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink(path("fifo"), path("link-to-fifo"));
    fs::create_directory(path("folder"));
    // A sparse file: large by its size, without taking the room.
    std::ofstream(path("sparse")).close();
    fs::resize_file(path("sparse"), 1 << 30);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = path("sock");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    sock_path.copy(addr.sun_path, sock_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        bool read;
        std::string text;  // the bytes read, or why not
    };
    const Case cases[] = {
        {path("exact"), true, "12345678"},
        {path("empty"), true, ""},
        {path("link-to-file"), true, "12345678"},
        {path("over"), false, "larger than 8 bytes"},
        {path("sparse"), false, "larger than 8 bytes"},
        {path("link-to-zero"), false, "not a regular file"},
        {path("fifo"), false, "not a regular file"},
        {path("link-to-fifo"), false, "not a regular file"},
        {path("folder"), false, "not a regular file"},
        {path("sock"), false, "not a regular file"},
        {"/dev/zero", false, "not a regular file"},
        {path("missing"), false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        // Bounded: a FIFO or a device that were read would never end, so the
        // process ends with the failure rather than wait on it.
        auto read = std::async(std::launch::async, [&] { return read_regular_file(c.path, 8); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << " is still being read";
            std::_Exit(1);
        }
        auto got = read.get();
        ASSERT_EQ(got.has_value(), c.read) << c.path;
        EXPECT_EQ(c.read ? *got : got.error().reason, c.text) << c.path;
    }
    ::close(sock);
}

TEST(ReadRegularFile, ThroughADescriptorWhatWasOpenedIsReadWhateverTheNameBecame) {
    test::TempDir dir;
    auto path = [&](const char* name) { return (dir.path() / name).string(); };
    std::ofstream(path("file")) << "opened";
    std::ofstream(path("over")) << "123456789";
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    auto open_read = [](const std::string& p) {
        return UniqueFd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    };
    UniqueFd file = open_read(path("file"));
    UniqueFd over = open_read(path("over"));
    UniqueFd fifo = open_read(path("fifo"));
    UniqueFd folder = open_read(path("folder"));
    ASSERT_TRUE(file.valid() && over.valid() && fifo.valid() && folder.valid());
    // The name now leads elsewhere; the descriptor still holds the first file.
    fs::remove(path("file"));
    fs::create_symlink("/dev/zero", path("file"));

    struct Case {
        const char* name;
        int fd;
        bool read;
        std::string text;  // the bytes read, or why not
    };
    const Case cases[] = {
        {"file", file.get(), true, "opened"},
        {"over", over.get(), false, "larger than 8 bytes"},
        {"fifo", fifo.get(), false, "not a regular file"},
        {"folder", folder.get(), false, "not a regular file"},
        {"closed", -1, false, std::strerror(EBADF)},
    };
    for (const Case& c : cases) {
        auto read = std::async(std::launch::async, [&] { return read_regular_file(c.fd, 8); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << " is still being read";
            std::_Exit(1);
        }
        auto got = read.get();
        ASSERT_EQ(got.has_value(), c.read) << c.name;
        EXPECT_EQ(c.read ? *got : got.error().reason, c.text) << c.name;
    }
    // Left open for its owner.
    EXPECT_NE(::fcntl(file.get(), F_GETFD), -1);
}

TEST(ReadRegularFile, ProcFileLongerThanOneReadIsReadWhole) {
    // sleep adds up its arguments: a long run of zeros lengthens the command
    // line, not the sleep.
    const std::string zeros(20000, '0');
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/usr/bin/sleep", "sleep", "60", zeros.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    using namespace std::string_literals;
    const std::string expected = "sleep\0"s + "60\0"s + zeros + '\0';
    std::string last;
    EXPECT_TRUE(test::wait_for([&] {
        auto read =
            read_regular_file("/proc/" + std::to_string(child) + "/cmdline", kMaxProcFileBytes);
        last = read.value_or("");
        return last == expected;
    })) << last.size();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(ReadRegularFile, ProcFileOfAProcessThatEndedAfterItWasOpenedAnswersGone) {
    pid_t child = ::fork();
    if (child == 0) {
        while (true) ::pause();
    }
    ASSERT_GT(child, 0);
    const std::string dir = "/proc/" + std::to_string(child);
    const std::vector<std::string> files = {
        "stat",   "status", "cmdline",
        "cgroup", "comm",   "task/" + std::to_string(child) + "/schedstat",
    };
    // Opened while the child runs; read through the descriptor's own link, which
    // stats and reopens that same file after its process is gone, and through
    // the descriptor itself.
    std::vector<UniqueFd> opened;
    for (const auto& file : files) {
        opened.emplace_back(::open((dir + "/" + file).c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(opened.back().valid()) << file;
        auto live = read_regular_file("/proc/self/fd/" + std::to_string(opened.back().get()),
                                      kMaxProcFileBytes);
        EXPECT_TRUE(live.has_value()) << file;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        auto gone = read_regular_file("/proc/self/fd/" + std::to_string(opened[i].get()),
                                      kMaxProcFileBytes);
        ASSERT_FALSE(gone.has_value());
        EXPECT_EQ(gone.error().reason, std::strerror(ESRCH));
        auto through_fd = read_regular_file(opened[i].get(), kMaxProcFileBytes);
        ASSERT_FALSE(through_fd.has_value());
        EXPECT_EQ(through_fd.error().reason, std::strerror(ESRCH));
        auto by_path = read_regular_file(dir + "/" + files[i], kMaxProcFileBytes);
        ASSERT_FALSE(by_path.has_value());
        EXPECT_EQ(by_path.error().reason, std::strerror(ENOENT));
    }
}

}  // namespace
}  // namespace quorvel::platform
