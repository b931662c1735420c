// The program's end of the extension link, on a real Unix socket in a private
// temp folder standing for the runtime folder.
#include "services/extension_link/link_socket.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "../../domain/browser_extension/link_client.h"
#include "platform/extension_link.h"
#include "platform/this_process.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::services {
namespace {

namespace fs = std::filesystem;
using test::read_link_answer;

const std::string kKey = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

class LinkSocketTest : public ::testing::Test {
  protected:
    std::unique_ptr<LinkSocket> make(const fs::path& folder) {
        return std::make_unique<LinkSocket>(LinkSocketDeps{
            .link = link_,
            .port = [this] { return port_.load(); },
            .folder = folder,
        });
    }
    fs::path socket_path() const { return dir_.path() / platform::extension_link::kSocketName; }

    test::TempDir dir_;  // made private (0700), as the runtime folder is
    domain::ExtensionLink link_{kKey};
    std::atomic<uint16_t> port_{8732};
};

TEST_F(LinkSocketTest, AnswersThePortAndTheKeyOrThatTheBlockPageIsNotServed) {
    test::LogCapture logs;
    auto link = make(dir_.path());
    ASSERT_TRUE(link->start().has_value());
    EXPECT_EQ(link->path(), socket_path());
    EXPECT_EQ(read_link_answer(socket_path()), R"({"port":8732,"key":")" + kKey + "\"}\n");
    // Asked afresh on each connection: the port the server has now.
    port_ = 41234;
    EXPECT_EQ(read_link_answer(socket_path()), R"({"port":41234,"key":")" + kKey + "\"}\n");
    port_ = 0;
    EXPECT_EQ(read_link_answer(socket_path()), "{\"error\":\"the block page is not served\"}\n");

    // Only the user can reach it, even where the folder would let others in.
    struct stat st {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Stopped, its socket is gone; started again, it answers again.
    link->stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
    EXPECT_EQ(read_link_answer(socket_path()), std::nullopt);
    port_ = 8732;
    ASSERT_TRUE(link->start().has_value());
    EXPECT_EQ(read_link_answer(socket_path()), R"({"port":8732,"key":")" + kKey + "\"}\n");
    link.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
    for (const std::string& line : logs.lines()) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
}

// A socket bound at `path` and closed again: what a program that ended
// without cleaning up leaves behind.
void leave_stale_socket(const fs::path& path) {
    sockaddr_un addr;
    ASSERT_TRUE(platform::fill_unix_address(path, addr));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
}

TEST_F(LinkSocketTest, ReplacesOnlyAStaleSocketOfItsOwn) {
    test::TempDir elsewhere;
    const fs::path target = elsewhere.path() / "target";
    std::ofstream(target) << "kept";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> leave;
        std::string error;  // empty: replaced, and answering
    };
    const Case cases[] = {
        {"a socket nobody answers on", leave_stale_socket, ""},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "mine"; }, "is not a socket"},
        {"a link", [&](const fs::path& p) { fs::create_symlink(target, p); }, "is not a socket"},
        {"a link to a stale socket",
         [&](const fs::path& p) {
             leave_stale_socket(elsewhere.path() / "stale");
             fs::create_symlink(elsewhere.path() / "stale", p);
         },
         "is not a socket"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is not a socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        const fs::path path = folder.path() / platform::extension_link::kSocketName;
        c.leave(path);
        auto before = fs::symlink_status(path).type();
        auto link = make(folder.path());
        auto started = link->start();
        if (c.error.empty()) {
            ASSERT_TRUE(started.has_value()) << started.error().message();
            EXPECT_EQ(read_link_answer(path), R"({"port":8732,"key":")" + kKey + "\"}\n");
            continue;
        }
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().message(), path.string() + " is not a socket; leaving it");
        EXPECT_EQ(fs::symlink_status(path).type(), before);  // left as it was
        link.reset();
        EXPECT_EQ(fs::symlink_status(path).type(), before);
        EXPECT_EQ(test::read_small_file(target), "kept");
    }
}

TEST_F(LinkSocketTest, LeavesASocketSomeoneAnswersOn) {
    auto first = make(dir_.path());
    ASSERT_TRUE(first->start().has_value());
    auto second = make(dir_.path());
    auto started = second->start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message(), "another program answers on " + socket_path().string());
    // The second one's end takes nothing of the first's.
    second.reset();
    EXPECT_EQ(read_link_answer(socket_path()), R"({"port":8732,"key":")" + kKey + "\"}\n");
}

TEST_F(LinkSocketTest, ListensOnlyInAFolderNobodyElseCanEnter) {
    test::TempDir open_folder;
    ::chmod(open_folder.path().c_str(), 0755);
    const fs::path linked = dir_.path() / "linked";
    test::TempDir real;
    fs::create_directory_symlink(real.path(), linked);
    struct Case {
        fs::path folder;
        std::string error;
    };
    const Case cases[] = {
        {open_folder.path(),
         "the folder " + open_folder.path().string() + " has mode 0755, not 0700"},
        {linked, "the folder " + linked.string() + " is a link or not a folder"},
        {dir_.path() / "missing", "cannot open the folder " + (dir_.path() / "missing").string() +
                                      ": No such file or directory"},
    };
    for (const Case& c : cases) {
        auto started = make(c.folder)->start();
        ASSERT_FALSE(started.has_value()) << c.folder;
        EXPECT_EQ(started.error().message(), c.error);
        EXPECT_FALSE(
            fs::exists(fs::symlink_status(c.folder / platform::extension_link::kSocketName)));
    }
}

// In a child: becomes nobody, keeping only the right to pass folder
// permissions (so that the socket's own check is what stops it), and answers
// 0 when the link closed without a word, 1 when it answered, 77 when this
// system does not let it become nobody.
int ask_as_nobody(const fs::path& path) {
    constexpr uint32_t kNobody = 65534;
    if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
        return 77;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    caps[0].effective = caps[0].permitted = 1U << CAP_DAC_OVERRIDE;
    if (::syscall(SYS_capset, &header, caps) != 0) return 77;
    auto answer = read_link_answer(path);
    if (!answer) return 2;
    return answer->empty() ? 0 : 1;
}

TEST_F(LinkSocketTest, AnotherUserIsClosedOnWithoutAWord) {
    if (platform::own_user_id() != 0) GTEST_SKIP() << "only root starts a client as another user";
    test::LogCapture logs;
    auto link = make(dir_.path());
    ASSERT_TRUE(link->start().has_value());
    int code = test::run_in_child([&] { return ask_as_nobody(socket_path()); });
    if (code == 77) GTEST_SKIP() << "this system keeps us from becoming nobody";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(logs.contains("warning [extension_link] refused a connection from uid 65534"));
    // The user is still answered.
    EXPECT_EQ(read_link_answer(socket_path()), R"({"port":8732,"key":")" + kKey + "\"}\n");
}

}  // namespace
}  // namespace quorvel::services
