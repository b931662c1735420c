/*
 * Runs read_ahead in turn on a regular file, an empty file, a missing path and several kinds of
 * special file, each on its own thread, and requires every call to return within ten seconds. It
 * then checks how non_regular_file_kind names each path. A call left stuck on a FIFO is released
 * by opening a writer, so a failure ends the test instead of hanging it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One case: make creates the path, and kind is the expected answer, which is nullopt for a regular
// file, an empty file or a missing path.
struct Kind {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::optional<std::string_view> kind;  // what non_regular_file_kind says
};

TEST(ReadAhead, NeverWaitsOnWhatIsNoRegularFileAndTellsWhatItIs) {
    test::TempDir dir;
    // Made up front so it can serve as the target of the link case.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const std::vector<Kind> kinds = {
        {"a regular file",
         [](const std::string& p) { std::ofstream(p) << std::string(100000, 'x'); }, std::nullopt},
        {"an empty file", [](const std::string& p) { std::ofstream{p}; }, std::nullopt},
        {"nothing", [](const std::string&) {}, std::nullopt},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
        {"a link to a FIFO", [&](const std::string& p) { fs::create_symlink(fifo, p); }, "a FIFO"},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, "a folder"},
        {"a socket",
         [&](const std::string& p) {
             // Zero-initialised, so the copied path ends with a nul; the ASSERT_LT keeps room for
             // that nul.
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(p.size(), sizeof addr.sun_path);
             p.copy(addr.sun_path, p.size());
             ASSERT_EQ(::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         },
         "a socket"},
        {"a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, "a device"},
    };
    int n = 0;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.file("target-" + std::to_string(n++));
        k.make(path);
        auto done = std::async(std::launch::async, [&] { read_ahead(path); });
        bool returned = done.wait_for(10s) == std::future_status::ready;
        if (!returned) {
            // A reader waiting on a FIFO is let go by a writer coming.
            UniqueFd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            done.wait();
        }
        EXPECT_TRUE(returned) << "read_ahead waited";
        EXPECT_EQ(non_regular_file_kind(path), k.kind);
    }
}

}  // namespace
}  // namespace quorvel::platform
