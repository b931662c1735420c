// The privileged hosts helper as pkexec runs it: a real child process as root,
// over a temp tree, and the program's side of it through a stand-in launcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "platform/hosts.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/linux/hosts_helper_writer.h"
#include "platform/linux/process.h"
#include "support/built.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// Every test in this file runs this built executable as a separate child process, so exit codes,
// standard output and file contents are checked exactly as a launcher would see them.
const std::string kHelper = test::built("src/quorvel-hosts-helper");
// Root's own section: the tests run the helper as root, asked by nobody else.
const std::string kSection = build_blocklist_section(0, blocklist_entries({"a.com"}));
// Another user's, and what earlier versions wrote for everyone.
const std::string kOtherSection = build_blocklist_section(1002, blocklist_entries({"x.com"}));
// A section between the blocklist markers that carries the header but no user's number, holding
// s.com; the tests expect a caller's write to put its own section where this one stood, and root's
// removal of every section to take it out too.
const std::string kSharedSection =
    fmt::format("# >>> quorvel:blocklist >>>\n{}\n0.0.0.0 s.com\n# <<< quorvel:blocklist <<<\n",
                kBlocklistHeader);

// Each expectation compares a whole file's bytes, so any stray byte, such as a leftover blank line
// between sections, fails the test.
std::string read_file(const fs::path& path) {
    return test::read_small_file(path);
}

// A Windows-style tree whose folders only root can change, as the helper insists.
class HostsHelperTest : public testing::Test {
  protected:
    // Every test starts from a tree holding one hosts file with a single localhost line, and
    // refusals are checked by finding that line unchanged.
    void SetUp() override {
        // The helper writes as root only; so it is tested.
        if (::geteuid() != 0) GTEST_SKIP() << "the hosts helper runs as root";
        // The tree mirrors System32/drivers/etc under the temp folder, so --system-root pointed at
        // dir_ reaches hosts_, and the writer tests reach the same file through the SystemRoot
        // variable.
        etc_ = dir_.path() / "System32" / "drivers" / "etc";
        fs::create_directories(etc_);
        // The loop walks from etc_ up to dir_ itself, stopping once p is dir_'s parent, and gives
        // each folder 0755, because a folder on the way that others may write makes the helper
        // refuse, as RefusesAFileOthersThanRootCouldSwap shows for drivers.
        for (fs::path p = etc_; p != dir_.path().parent_path(); p = p.parent_path()) {
            ::chmod(p.c_str(), 0755);
        }
        hosts_ = etc_ / "hosts";
        // This single localhost line is the baseline that every refused or undone case compares
        // against.
        std::ofstream(hosts_) << "127.0.0.1 localhost\n";
        ::chmod(hosts_.c_str(), 0644);
    }

    // env is taken by value so PATH can be added to it; the child sees only the given variables
    // plus PATH, so no PKEXEC_UID reaches it unless a test passes one, and plain writes with
    // --system-root are then accepted.
    ProcessOutput run(const std::vector<std::string>& args, const std::string& input,
                      std::vector<std::string> env = {}) {
        std::vector<std::string> argv = {kHelper};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("PATH=/usr/bin:/bin");
        // The 30-second bound keeps a stuck helper from hanging the suite; if the process cannot
        // be run, the failure is recorded and an empty ProcessOutput is returned, so the following
        // checks fail instead of reading a missing value.
        auto out = run_process_with_input(argv, env, input, std::chrono::seconds(30));
        EXPECT_TRUE(out.has_value());
        return out.value_or(ProcessOutput{});
    }
    ProcessOutput write(const BlocklistEntries& entries) {
        // Every write goes to the temp tree through --system-root, and the request carries only
        // the entries.
        return run({"--system-root", dir_.path().string()}, encode_hosts_request(entries));
    }

    test::TempDir dir_;
    fs::path etc_, hosts_;
};

TEST_F(HostsHelperTest, WritesTheSectionAndAnswersOk) {
    auto out = write({{"a.com"}, false});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "ok\n");
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kSection);
    // A single directory entry in etc means no temporary file was left beside hosts.
    EXPECT_EQ(std::distance(fs::directory_iterator(etc_), {}), 1);
}

TEST_F(HostsHelperTest, WritesAndRemovesOnlyTheCallersSection) {
    // The starting layout is the localhost line, a blank line, the shared section, a blank line,
    // then uid 1002's section.
    std::ofstream(hosts_) << "127.0.0.1 localhost\n\n" << kSharedSection << "\n" << kOtherSection;
    auto out = write({{"a.com"}, false});
    EXPECT_EQ(out.out, "ok\n");
    // The shared section of an earlier version was the caller's old one: the
    // caller's takes its place, and the other user's stays where it was.
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kSection + "\n" + kOtherSection);
    // A removal request from root takes out only root's own section together with the blank line
    // before it, and leaves uid 1002's section in place.
    auto removed = run({"--system-root", dir_.path().string()}, encode_hosts_removal_request());
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "ok\n");
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kOtherSection);
}

TEST_F(HostsHelperTest, RemoveAllTakesEverySectionOutForRootAlone) {
    const std::string all =
        "127.0.0.1 localhost\n\n" + kSharedSection + "\n" + kOtherSection + "\n" + kSection;
    std::ofstream(hosts_) << all;
    // Callers 65534 and 1000 each get exit status 3 with the PermissionDenied line, and the file
    // must match `all` byte for byte afterwards.
    for (std::string caller : {"65534", "1000"}) {
        auto out = run({"--remove-all"}, "", {"PKEXEC_UID=" + caller});
        EXPECT_EQ(out.status, 3) << caller;
        EXPECT_EQ(out.out, "error PermissionDenied only root may remove every user's blocklist\n");
    }
    EXPECT_EQ(read_file(hosts_), all);
    // It reads nothing: no request needed, and one given changes nothing.
    auto out = run({"--system-root", dir_.path().string(), "--remove-all"},
                   encode_hosts_request({{"b.com"}, false}));
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "ok\n");
    // Every section is gone, whether shared, another user's or root's, along with the blank lines
    // between them, leaving only the administrator's line.
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(etc_), {}), 1);
    // A file without sections is left as it is.
    auto again = run({"--remove-all", "--system-root", dir_.path().string()}, "");
    // The flags are taken in either order, and with no section left the helper still answers ok
    // and writes nothing.
    EXPECT_EQ(again.out, "ok\n");
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
}

TEST_F(HostsHelperTest, RefusesWhatIsNotAPlainListAndWritesNothing) {
    // The cases are empty input, a list with a hosts line of its own slipped in, and a name that
    // is not in lower case; each one is refused as a whole.
    const std::vector<std::string> requests = {
        "", "quorvel-blocklist 1\ngiven\nevil.com\n127.0.0.1 bank.com\nend\n",
        "quorvel-blocklist 1\ngiven\nA.com\nend\n"};
    for (const auto& request : requests) {
        auto out = run({"--system-root", dir_.path().string()}, request);
        // Status 1 marks a refused request or file, set apart from 2 for bad arguments and 3 for a
        // caller other than root, as the tests below check.
        EXPECT_EQ(out.status, 1) << request;
        EXPECT_EQ(out.out.rfind("error Invalid ", 0), 0u) << out.out;
    }
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
}

// Each case loosens exactly one thing and undoes it before the comparison, so the next case starts
// from the same root-owned tree.
TEST_F(HostsHelperTest, RefusesAFileOthersThanRootCouldSwap) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    // drivers is the folder above etc, so the first two cases test a folder on the way to the file
    // rather than the file's own folder.
    fs::path drivers = etc_.parent_path();
    fs::path elsewhere = dir_.path() / "elsewhere";
    const std::vector<Case> cases = {
        {"a folder anyone may write to", [&] { ::chmod(drivers.c_str(), 0777); },
         [&] { ::chmod(drivers.c_str(), 0755); }},
        {"a folder of another user", [&] { ASSERT_EQ(::chown(drivers.c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(drivers.c_str(), 0, 0), 0); }},
        {"a file others may write", [&] { ::chmod(hosts_.c_str(), 0666); },
         [&] { ::chmod(hosts_.c_str(), 0644); }},
        {"a link into another user's folder",
         [&] {
             fs::create_directories(elsewhere);
             ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
             // The real file moves into a folder owned by uid 65534 and a link takes its place, so
             // a write would land in a folder another user controls.
             fs::rename(hosts_, elsewhere / "hosts");
             fs::create_symlink(elsewhere / "hosts", hosts_);
         },
         [&] {
             // fs::remove deletes the link itself, not the file it points to, and the file is then
             // moved back under its own name.
             fs::remove(hosts_);
             fs::rename(elsewhere / "hosts", hosts_);
         }},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto out = write({{"a.com"}, false});
        EXPECT_EQ(out.status, 1) << c.name;
        EXPECT_EQ(out.out.rfind("error PermissionDenied refusing to write ", 0), 0u)
            << c.name << ": " << out.out;
        c.undo();
        // The file is read after undo, so the link case checks the original file at its original
        // path.
        EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n") << c.name;
    }
}

TEST_F(HostsHelperTest, OnlyTheOneFlagIsTaken) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--system-root"},
                                               {"--system-root", "relative/dir"},
                                               {"--hosts", "/etc/shadow"},
                                               {"--remove-all", "--remove-all"},
                                               {"--system-root", "/a", "--system-root", "/b"}}) {
        // Each of these gets status 2: a flag without its value, a relative root, an unknown flag,
        // a repeated flag, and two roots; the file is left unchanged.
        EXPECT_EQ(run(args, encode_hosts_request({{"a.com"}, false})).status, 2);
    }
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
}

TEST_F(HostsHelperTest, OnlyRootNamesAnotherFileThanTheSystemsOwn) {
    const std::string request = encode_hosts_request({{"a.com"}, false});
    // pkexec names its caller; any user but root is refused before a file is
    // opened, whether the folder exists or not.
    for (std::string caller : {"65534", "1000", "", "0x0"}) {
        // An existing tree and a missing path get the same answer, so the caller check comes
        // before any file is opened; the empty string and "0x0" are refused too, so neither is
        // read as uid 0.
        for (const std::string& root : {dir_.path().string(), std::string("/nonexistent")}) {
            auto out = run({"--system-root", root}, request, {"PKEXEC_UID=" + caller});
            EXPECT_EQ(out.status, 3) << caller;
            EXPECT_EQ(out.out,
                      "error PermissionDenied only root may name another hosts file than "
                      "/etc/hosts\n")
                << caller;
        }
    }
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
    // A PKEXEC_UID of exactly "0" is accepted, and the write lands like the plain root writes
    // above.
    auto by_root = run({"--system-root", dir_.path().string()}, request, {"PKEXEC_UID=0"});
    EXPECT_EQ(by_root.out, "ok\n");
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kSection);
}

TEST_F(HostsHelperTest, FollowsOnlyLinksRootMadeInFoldersOnlyRootChanges) {
    fs::path real = dir_.path() / "real";
    fs::create_directories(real);
    ::chmod(real.c_str(), 0755);
    fs::path target = real / "hosts.system";
    std::ofstream(target) << "# real\n";
    ::chmod(target.c_str(), 0644);
    // The original file is moved aside so the link can take its name.
    fs::rename(hosts_, dir_.path() / "hosts.before");

    // Root's link, relative, through "..": written through, and stays a link.
    fs::create_symlink("../../../real/hosts.system", hosts_);
    auto out = write({{"a.com"}, false});
    EXPECT_EQ(out.out, "ok\n");
    // The write went through the link instead of renaming a new file over it, so hosts_ is still a
    // link.
    EXPECT_TRUE(fs::is_symlink(hosts_));
    EXPECT_EQ(read_file(target), "# real\n\n" + kSection);
    // real must hold only hosts.system, which shows that no temporary file stayed beside the
    // target.
    EXPECT_EQ(std::distance(fs::directory_iterator(real), {}), 1);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* reply;
    };
    fs::path drivers = etc_.parent_path();
    // The cases build on one another in this order: the second recreates a root-owned link before
    // it swaps drivers for another user's link, and the third puts drivers back before it makes
    // hosts a link to itself.
    const std::vector<Case> cases = {
        {"the same link, made by another user",
         [&] { ASSERT_EQ(::lchown(hosts_.c_str(), 65534, 65534), 0); },
         "error PermissionDenied refusing to write "},
        {"a folder on the way that is another user's link",
         [&] {
             fs::remove(hosts_);
             fs::create_symlink("../../../real/hosts.system", hosts_);
             fs::rename(drivers, dir_.path() / "System32" / "drivers.real");
             fs::create_symlink("drivers.real", drivers);
             ASSERT_EQ(::lchown(drivers.c_str(), 65534, 65534), 0);
         },
         "error PermissionDenied refusing to write "},
        {"links in a loop",
         [&] {
             // A link named hosts that points to "hosts" can never resolve; it is expected as an
             // Io error, not a permission refusal.
             fs::remove(drivers);
             fs::rename(dir_.path() / "System32" / "drivers.real", drivers);
             fs::remove(hosts_);
             fs::create_symlink("hosts", hosts_);
         },
         "error Io "},
    };
    // The target is read once, and every refused case must leave it exactly as it was.
    std::string before = read_file(target);
    for (const auto& c : cases) {
        c.arrange();
        auto refused = write({{"b.com"}, false});
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_EQ(refused.out.rfind(c.reply, 0), 0u) << c.name << ": " << refused.out;
        EXPECT_EQ(read_file(target), before) << c.name;
    }
}

TEST_F(HostsHelperTest, LeavesWhatIsNoHostsFileAsItIs) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* reply;
    };
    // The length is given so the string keeps its embedded zero byte and everything after it; a
    // plain C-string constructor would stop at that byte.
    const std::string binary(
        "\x7F"
        "ELF\x02\x01\x01\x00 binary",
        15);
    const std::vector<Case> cases = {
        {"NUL bytes", [&] { std::ofstream(hosts_, std::ios::binary) << binary; }, "error Invalid "},
        {"past the size cap",
         [&] { std::ofstream(hosts_) << std::string(kMaxHostsFileBytes + 1, '#'); },
         "error Invalid "},
        {"a folder",
         [&] {
             fs::remove(hosts_);
             fs::create_directory(hosts_);
         },
         "error PermissionDenied "},
        // Opening a FIFO for reading would wait for a writer.
        {"a FIFO",
         [&] {
             fs::remove(hosts_);
             ASSERT_EQ(::mkfifo(hosts_.c_str(), 0644), 0);
         },
         "error PermissionDenied "},
    };
    for (const auto& c : cases) {
        c.arrange();
        // Only a regular file has bytes to compare; for the folder and FIFO cases before stays
        // empty and the check below is skipped.
        auto before = fs::status(hosts_).type() == fs::file_type::regular ? read_file(hosts_) : "";
        auto out = write({{"a.com"}, false});
        EXPECT_EQ(out.status, 1) << c.name;
        EXPECT_EQ(out.out.rfind(c.reply, 0), 0u) << c.name << ": " << out.out;
        if (fs::is_regular_file(hosts_)) {
            EXPECT_TRUE(read_file(hosts_) == before) << c.name;
        }
        // One entry in etc again: a refusal leaves no temporary file behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(etc_), {}), 1) << c.name;
    }
}

TEST_F(HostsHelperTest, KeepsEveryByteOutsideTheSection) {
    // Bytes that are not valid UTF-8 must pass through unchanged outside the section.
    std::ofstream(hosts_, std::ios::binary) << "# caf\xE9 \xFF\n127.0.0.1 localhost\n";
    EXPECT_EQ(write({{"a.com"}, false}).out, "ok\n");
    EXPECT_EQ(read_file(hosts_), "# caf\xE9 \xFF\n127.0.0.1 localhost\n\n" + kSection);
}

// The caps hold what a write would leave, not what is there: a write that
// would grow the file, or the user's section, past its cap says how many of
// its sites fit, and a file already past it can always be made smaller.
TEST_F(HostsHelperTest, TheSizeCapRefusesGrowthAndNeverARemoval) {
    // names(n) returns site0.com up to site{n-1}.com, so the lines grow longer as the digits do.
    auto names = [](size_t count) {
        std::vector<std::string> list;
        for (size_t i = 0; i < count; ++i) list.push_back(fmt::format("site{}.com", i));
        return list;
    };
    // Builds text of exactly `size` bytes; for size 100: 20 bytes, then 58, then 96 after two
    // 38-byte lines, and 3 '#' plus a newline make 100. The loop needs size above 20.
    auto admin_text = [](size_t size) {
        std::string text = "127.0.0.1 localhost\n";
        while (text.size() + 40 <= size) text += "# the administrator's own, long lines\n";
        return text + std::string(size - text.size() - 1, '#') + "\n";
    };
    const std::string path = hosts_.string();
    // The three captures are the sites that fit, the sites on the list, and the sites that do not
    // fit.
    const std::regex some_fit("error Invalid " + path + " may hold at most " +
                              std::to_string(kMaxHostsFileBytes) +
                              " bytes: ([0-9]+) of the ([0-9]+) sites on the blocklist fit, "
                              "([0-9]+) do not\n");

    // Room for a few lines: the refusal names how many fit, and it is true.
    std::string admin = admin_text(kMaxHostsFileBytes - 400);
    // The administrator's text fills all but 400 bytes of the cap, leaving room for only some of
    // the 40 sites.
    std::ofstream(hosts_, std::ios::binary) << admin;
    auto refused = write(blocklist_entries(names(40)));
    std::smatch said;
    ASSERT_TRUE(std::regex_match(refused.out, said, some_fit)) << refused.out;
    EXPECT_EQ(refused.status, 1);
    // The counts must add up: fit plus those that do not fit equals 40, and at least one site must
    // fit.
    size_t fit = std::stoul(said[1]);
    EXPECT_EQ(said[2], "40");
    EXPECT_EQ(std::stoul(said[3]), 40 - fit);
    ASSERT_GT(fit, 0u);
    EXPECT_EQ(read_file(hosts_), admin);
    // Writing exactly `fit` sites succeeds and stays within the cap, while fit + 1 is refused and
    // reports the same fit, so the number is exact.
    EXPECT_EQ(write(blocklist_entries(names(fit))).out, "ok\n");
    EXPECT_LE(fs::file_size(hosts_), kMaxHostsFileBytes);
    auto one_more = write(blocklist_entries(names(fit + 1)));
    ASSERT_TRUE(std::regex_match(one_more.out, said, some_fit)) << one_more.out;
    EXPECT_EQ(said[1], std::to_string(fit));

    // One user's section, in a small file: every lookup on the machine reads
    // it, so it has a cap of its own.
    std::ofstream(hosts_, std::ios::binary | std::ios::trunc) << "127.0.0.1 localhost\n";
    // The file here is small, so only the per-user section cap can refuse the 4000 sites.
    const std::regex section_fit("error Invalid " + path +
                                 " may give one user's blocklist at most " +
                                 std::to_string(kMaxHostsSectionBytes) +
                                 " bytes: ([0-9]+) of the 4000 sites on the blocklist fit, "
                                 "([0-9]+) do not\n");
    auto too_long = write(blocklist_entries(names(4000)));
    ASSERT_TRUE(std::regex_match(too_long.out, said, section_fit)) << too_long.out;
    // The reported count is checked the same way: that many are written, and the section built for
    // uid 0 from them stays within kMaxHostsSectionBytes.
    size_t section_fits = std::stoul(said[1]);
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
    EXPECT_EQ(write(blocklist_entries(names(section_fits))).out, "ok\n");
    EXPECT_LE(build_blocklist_section(0, blocklist_entries(names(section_fits))).size(),
              kMaxHostsSectionBytes);
    // One site past the reported count leaves exactly one that does not fit.
    EXPECT_TRUE(std::regex_search(write(blocklist_entries(names(section_fits + 1))).out,
                                  std::regex(" bytes: [0-9]+ of the [0-9]+ sites on the blocklist "
                                             "fit, 1 do not\n$")));

    // Already past the cap (an earlier version let users grow it): nothing
    // more fits, but a smaller list, a removal and root's removal all work.
    const std::string over = admin_text(kMaxHostsFileBytes + 100);
    // The administrator's text alone is 100 bytes over the cap, followed by uid 1002's section and
    // root's.
    std::ofstream(hosts_, std::ios::binary) << over << "\n" << kOtherSection << "\n" << kSection;
    std::string before = read_file(hosts_);
    // Any growth is refused with "no more sites fit" and the file stays byte for byte, even though
    // root already has a section.
    auto grows = write(blocklist_entries(names(3)));
    EXPECT_EQ(grows.out, "error Invalid " + path + " may hold at most " +
                             std::to_string(kMaxHostsFileBytes) + " bytes: no more sites fit\n");
    EXPECT_EQ(read_file(hosts_), before);
    struct Step {
        const char* name;
        std::vector<std::string> args;
        std::string request;
        std::string after;
    };
    // The steps run in order on the same file: b.com is as long as a.com, so the first step leaves
    // the size unchanged and is taken; then root's section goes; then --remove-all leaves only the
    // text over the cap.
    const std::vector<Step> steps = {
        {"a list no longer than the last",
         {},
         encode_hosts_request(blocklist_entries({"b.com"})),
         over + "\n" + kOtherSection + "\n" +
             std::string(kSection).replace(kSection.find("a.com"), 5, "b.com")},
        {"a removal", {}, encode_hosts_removal_request(), over + "\n" + kOtherSection},
        {"root's removal of every section", {"--remove-all"}, "", over},
    };
    for (const auto& step : steps) {
        std::vector<std::string> args = {"--system-root", dir_.path().string()};
        args.insert(args.end(), step.args.begin(), step.args.end());
        auto out = run(args, step.request);
        EXPECT_EQ(out.out, "ok\n") << step.name;
        EXPECT_EQ(read_file(hosts_), step.after) << step.name;
    }
}

// A caller that holds its end of the helper's standard input open, sends half
// a request or drips it a byte at a time must not keep a root process alive:
// the whole request has a deadline, and nothing is written after it.
TEST_F(HostsHelperTest, ARequestThatNeverEndsIsGivenUpOnTheDeadline) {
    struct Case {
        const char* name;
        std::string sent;
        bool drip;
    };
    const std::vector<Case> cases = {
        {"nothing", "", false},
        {"half a request", "quorvel-blocklist 1\ngiven\n", false},
        {"a byte now and then", "quorvel-blocklist 1\ngiven\n", true},
    };
    // status stays empty when the child was killed or did not exit normally, which the check at
    // the end reports as "still running".
    struct Child {
        pid_t pid = -1;
        int input = -1;
        int output = -1;
        std::string out;
        std::optional<int> status;
    };
    // All three helpers are started before any is read, so their deadlines run at the same time.
    std::vector<Child> children(cases.size());
    std::atomic<bool> stop{false};
    std::vector<std::thread> drips;
    for (size_t i = 0; i < cases.size(); ++i) {
        int in[2], out[2];
        // A socket, so a write after the helper ends fails instead of signalling.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
        // The helper's standard output goes to a pipe; the parent reads it to its end to learn the
        // answer and when the helper finished.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        std::string root = dir_.path().string();
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // In the child, the pair's ends become standard input and output, the environment is just
        // PATH, and 127 is the exit code if execve fails.
        if (pid == 0) {
            ::dup2(in[1], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            char* const argv[] = {const_cast<char*>(kHelper.c_str()),
                                  const_cast<char*>("--system-root"), root.data(), nullptr};
            char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
            ::execve(kHelper.c_str(), argv, envp);
            ::_exit(127);
        }
        ::close(in[1]);
        ::close(out[1]);
        // The parent keeps in[0] open until every helper is reaped, so no helper ever reads end of
        // input; only its deadline can end it.
        children[i] = {pid, in[0], out[0], "", std::nullopt};
        ASSERT_EQ(::send(in[0], cases[i].sent.data(), cases[i].sent.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(cases[i].sent.size()));
        if (cases[i].drip) {
            // Each send passes one byte, the first of the formatted line, so the helper gets a 'd'
            // every 100 ms and never a whole line; a failed send means the helper is gone and the
            // thread ends.
            drips.emplace_back([&stop, fd = in[0]] {
                for (int n = 0; !stop; ++n) {
                    std::string line = fmt::format("d{}.com\n", n);
                    if (::send(fd, line.data(), 1, MSG_NOSIGNAL) < 0) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
    }
    // Bounded: a helper still running well past its deadline is ended here.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    for (auto& child : children) {
        char buf[4096];
        bool ended = false;
        while (!ended) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            give_up - std::chrono::steady_clock::now())
                            .count();
            pollfd ready{child.output, POLLIN, 0};
            // The poll waits only for the time left before give_up; a timeout or error leaves
            // ended false and the child is killed below.
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
            ssize_t n = ::read(child.output, buf, sizeof buf);
            if (n > 0) child.out.append(buf, static_cast<size_t>(n));
            ended = n == 0;
        }
        if (!ended) ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        // A status is recorded only after end of output and a normal exit, so a killed child fails
        // the check at 867.
        if (ended && WIFEXITED(status)) child.status = WEXITSTATUS(status);
    }
    // The drip threads are stopped only after every child is reaped, and each stops on its next
    // pass or on a failed send.
    stop = true;
    for (auto& drip : drips) drip.join();
    for (size_t i = 0; i < cases.size(); ++i) {
        ::close(children[i].input);
        ::close(children[i].output);
        // All three cases, the dripping one included, must exit with status 1 and the same
        // deadline message.
        EXPECT_EQ(children[i].status, 1) << cases[i].name << " (none: still running, killed)";
        EXPECT_EQ(children[i].out, "error Invalid no whole request arrived within 5 seconds\n")
            << cases[i].name;
    }
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
}

// The program's side, with a launcher that runs the helper as pkexec would
// once polkit said yes (or answers as pkexec does when it said no).
class HostsHelperWriterTest : public HostsHelperTest {
  protected:
    void SetUp() override {
        HostsHelperTest::SetUp();
        // The base SetUp skips unless the test runs as root; returning here keeps the launchers
        // from being made for a skipped test.
        if (IsSkipped()) return;
        launcher_ = (launchers_.path() / "pkexec").string();
        std::ofstream(launcher_) << "#!/bin/sh\n"
                                    "[ \"$1\" = --disable-internal-agent ] || exit 99\n"
                                    "shift\n"
                                    "exec \"$@\"\n";
        ::chmod(launcher_.c_str(), 0755);
        refusing_ = (launchers_.path() / "pkexec-refusing").string();
        std::ofstream(refusing_) << "#!/bin/sh\n"
                                    "cat >/dev/null\n"
                                    "echo 'Error executing command as another user: Not "
                                    "authorized' >&2\n"
                                    "exit 127\n";
        ::chmod(refusing_.c_str(), 0755);
    }
    std::unique_ptr<HostsWriter> writer(std::string launcher, std::string helper = kHelper) {
        // A fresh writer is made on each call, so no state carries over from one write to the
        // next.
        return make_helper_hosts_writer(make_hosts_files(), {launcher, helper});
    }

    test::TempDir launchers_;
    std::string launcher_, refusing_;
    // Base-class members, dir_ included, are built before this one, so dir_.path() is ready when
    // SystemRoot is set.
    test::ScopedEnv system_root_{"SystemRoot", dir_.path().c_str()};
};

TEST_F(HostsHelperWriterTest, WritesThroughTheHelperAsItWouldItself) {
    // "A.com " and "bad one" go through blocklist_entries first, and the file ends up holding
    // exactly root's section for a.com.
    ASSERT_TRUE(writer(launcher_)->write_blocklist(blocklist_entries({"A.com ", "bad one"})));
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kSection);
    auto in_step = writer(launcher_)->in_step(blocklist_entries({"a.com"}));
    ASSERT_TRUE(in_step.has_value());
    EXPECT_TRUE(*in_step);
    // After the removal, the file holds only the localhost line again.
    ASSERT_TRUE(writer(launcher_)->remove_blocklist());
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
    // With nothing to remove nobody is asked, not even a launcher that refuses.
    EXPECT_TRUE(writer(refusing_)->remove_blocklist());
}

TEST_F(HostsHelperWriterTest, RefusalsAnswerTheElevationTextAndLeaveTheFile) {
    const std::string expected = "permission denied: writing to " + hosts_.string() +
                                 " requires elevated permissions. Applying the blocklist needs the "
                                 "administrator's approval: accept the system's authentication "
                                 "prompt (polkit) when it appears, or install pkexec if none "
                                 "appears.";
    // A launcher that refuses, an empty launcher, an empty helper path and a missing launcher all
    // produce the same elevation text.
    for (const auto& [launcher, helper] :
         std::vector<std::pair<std::string, std::string>>{{refusing_, kHelper},
                                                          {"", kHelper},
                                                          {launcher_, ""},
                                                          {"/nonexistent/pkexec", kHelper}}) {
        auto r = writer(launcher, helper)->write_blocklist(blocklist_entries({"a.com"}));
        ASSERT_FALSE(r.has_value()) << launcher << " " << helper;
        EXPECT_EQ(r.error().display(), expected) << launcher << " " << helper;
    }
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
}

TEST_F(HostsHelperWriterTest, TheHelpersOwnErrorsArriveAsTheyWereSaid) {
    ::chmod(hosts_.c_str(), 0666);
    auto r = writer(launcher_)->write_blocklist(blocklist_entries({"a.com"}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::PermissionDenied);
    EXPECT_EQ(r.error().message(), "refusing to write " + hosts_.string() + ": " + hosts_.string() +
                                       " can be changed by users other than root");

    // A helper started for another user than root takes no folder of the caller's.
    ::chmod(hosts_.c_str(), 0644);
    std::string as_nobody = (launchers_.path() / "pkexec-nobody").string();
    // This launcher drops the first argument and runs the helper as uid 65534, so the tree named
    // through SystemRoot is refused with the helper's own text.
    std::ofstream(as_nobody) << "#!/bin/sh\nshift\nPKEXEC_UID=65534 exec \"$@\"\n";
    ::chmod(as_nobody.c_str(), 0755);
    auto other = writer(as_nobody)->write_blocklist(blocklist_entries({"a.com"}));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().display(),
              "permission denied: only root may name another hosts file than /etc/hosts");
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");

    // Errors found before asking anyone are this process's own.
    fs::remove(hosts_);
    // With hosts_ removed, the writer answers "not found" with no elevation text, since no
    // launcher was run.
    auto missing = writer(launcher_)->write_blocklist(blocklist_entries({"a.com"}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: hosts file not found at " + hosts_.string());
}

}  // namespace
}  // namespace quorvel::platform
