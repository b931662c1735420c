// The machine's hosts file as several users share it: real helpers run at
// once for different users, and the program's own writer as root, against
// /etc/hosts and /run in a private mount namespace (scratch folders mounted
// over them), so the machine's own files are left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/hosts.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/linux/process.h"
#include "support/built.h"
#include "support/mount_namespace.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

const std::string kSharedHelper = test::built("src/quorvel-hosts-helper");

ProcessOutput run_helper(std::vector<std::string> args, const std::string& input,
                         std::vector<std::string> env) {
    std::vector<std::string> argv = {kSharedHelper};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("PATH=/usr/bin:/bin");
    return run_process_with_input(argv, env, input, std::chrono::seconds(30))
        .value_or(ProcessOutput{});
}

// Root folders that a helper's walk accepts, in place of /etc and /run.
class SharedHostsTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::can_unshare_mounts()) GTEST_SKIP() << "mount namespaces need root";
        ::chmod(dir_.path().c_str(), 0755);
        fs::create_directories(etc_);
        fs::create_directories(run_);
        ::chmod(etc_.c_str(), 0755);
        ::chmod(run_.c_str(), 0755);
    }
    void write_hosts(const std::string& text) {
        std::ofstream(etc_ / "hosts", std::ios::binary) << text;
        ::chmod((etc_ / "hosts").c_str(), 0644);
    }

    test::TempDir dir_;
    fs::path etc_ = dir_.path() / "etc";
    fs::path run_ = dir_.path() / "run";
};

// Two users' helpers and the program itself as root write at the same time,
// round after round; every write must land and every answer must be true.
TEST_F(SharedHostsTest, EveryWriterAtOnceLandsAndAnswersTruly) {
    struct Case {
        const char* name;
        size_t padding;
        int rounds;
    };
    const std::vector<Case> cases = {{"a small file", 0, 150}, {"a 4 MiB file", 4 << 20, 60}};
    for (const auto& c : cases) {
        std::string admin = "127.0.0.1 localhost\n";
        while (admin.size() < c.padding)
            admin += "# the administrator's own lines, kept as they are\n";
        write_hosts(admin);
        std::string said =
            test::in_mount_namespace({{etc_, "/etc"}, {run_, "/run"}}, [&]() -> std::string {
                int ok = 0, answers = 0, lost = 0;
                std::string first_fault;
                auto own = make_direct_hosts_writer(make_hosts_files(), 0);
                for (int round = 0; round < c.rounds; ++round) {
                    const std::vector<std::pair<uint32_t, BlocklistEntries>> lists = {
                        {1001, blocklist_entries({fmt::format("a{}.com", round), "both.com"})},
                        {1002, blocklist_entries({fmt::format("b{}.com", round)})},
                        {0, blocklist_entries({fmt::format("c{}.com", round)})}};
                    std::vector<std::string> replies(2);
                    std::vector<std::thread> users;
                    for (size_t i = 0; i < 2; ++i) {
                        users.emplace_back([&, i] {
                            auto out = run_helper({}, encode_hosts_request(lists[i].second),
                                                  {fmt::format("PKEXEC_UID={}", lists[i].first)});
                            replies[i] = out.out;
                        });
                    }
                    auto by_root = own->write_blocklist(lists[2].second);
                    for (auto& user : users) user.join();
                    replies.push_back(by_root ? "ok\n" : by_root.error().display());
                    std::string bytes = test::read_small_file("/etc/hosts");
                    for (size_t i = 0; i < lists.size(); ++i) {
                        ++answers;
                        bool said_ok = replies[i] == "ok\n";
                        ok += said_ok;
                        bool landed = hosts_bytes_in_step(bytes, lists[i].first, lists[i].second);
                        lost += !landed;
                        if ((!said_ok || !landed) && first_fault.empty()) {
                            first_fault = fmt::format(" (round {}, uid {}: {})", round,
                                                      lists[i].first, replies[i]);
                        }
                    }
                    if (!bytes.starts_with(admin)) return "the administrator's text changed";
                }
                return fmt::format("{} of {} answered ok, {} lost{}", ok, answers, lost,
                                   first_fault);
            });
        EXPECT_EQ(said, fmt::format("{0} of {0} answered ok, 0 lost", 3 * c.rounds)) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(etc_), {}), 1) << c.name;
    }
    // Root's lock, where the helpers and the program keep it.
    struct stat lock {};
    ASSERT_EQ(::lstat((run_ / "quorvel-hosts.lock").c_str(), &lock), 0);
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_uid, 0u);
    EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

// A hosts file that is a mount point (a container's, a toolbox's) cannot be
// renamed over: it is written in place, by the helper and by the program.
TEST_F(SharedHostsTest, AFileThatIsAMountPointIsRewrittenInPlace) {
    fs::path outside = dir_.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "hosts") << "127.0.0.1 localhost\n";
    ::chmod((outside / "hosts").c_str(), 0644);
    write_hosts("# the mount point\n");
    const std::string root_section = build_blocklist_section(0, blocklist_entries({"a.com"}));

    std::string said = test::in_mount_namespace(
        {{outside / "hosts", etc_ / "hosts"}, {etc_, "/etc"}, {run_, "/run"}},
        [&]() -> std::string {
            std::ostringstream seen;
            auto as_user = [](const std::string& request) {
                return run_helper({}, request, {"PKEXEC_UID=1001"});
            };
            auto wrote = as_user(encode_hosts_request(blocklist_entries({"u-site.com"})));
            seen << "user writes: " << wrote.out << "stderr: " << wrote.err;
            auto removed = as_user(encode_hosts_removal_request());
            seen << "user removes: " << removed.out;
            auto own = make_direct_hosts_writer(make_hosts_files(), 0);
            auto by_root = own->write_blocklist(blocklist_entries({"a.com"}));
            seen << "root writes: " << (by_root ? "ok" : by_root.error().display()) << "\n";
            return seen.str();
        });
    EXPECT_EQ(said,
              "user writes: ok\n"
              "stderr: /etc/hosts is a mount point, which a rename cannot replace: it is "
              "rewritten in place\n"
              "user removes: ok\n"
              "root writes: ok\n");
    // The bytes reached the file mounted there, and no temporary file stayed.
    EXPECT_EQ(test::read_small_file(outside / "hosts"), "127.0.0.1 localhost\n\n" + root_section);
    EXPECT_EQ(std::distance(fs::directory_iterator(etc_), {}), 1);
    EXPECT_EQ(test::read_small_file(etc_ / "hosts"), "# the mount point\n");
}

}  // namespace
}  // namespace quorvel::platform
