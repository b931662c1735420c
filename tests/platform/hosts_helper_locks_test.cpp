// The hosts helper keeps each user's locks in a record of root's and refuses a
// write that would lift a site locked now, whoever asks: the real helper as
// pkexec runs it, in a private mount namespace whose /etc and /run are scratch
// folders and whose /var/lib is a tmpfs, each checked with findmnt before the
// helper runs.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/time.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/hosts_lock_record.h"
#include "platform/hosts_section.h"
#include "platform/linux/process.h"
#include "support/built.h"
#include "support/clock.h"
#include "support/mount_namespace.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

const std::string kLocksHelper = test::built("src/quorvel-hosts-helper");
// The user whose locks are taken and tested; `kFreeUser` shows that another user is held by none
// of them.
constexpr uint32_t kLockedUser = 1001;
constexpr uint32_t kFreeUser = 1002;
// Each test starts /etc/hosts with exactly these bytes, and `--remove-all` must bring the file
// back to them.
const std::string kLocksBase = "127.0.0.1 localhost\n";

// Leaving `caller` empty drops PKEXEC_UID altogether, which is how the `--remove-all` run below
// asks as the administrator rather than as a user. TZ=UTC makes the helper word lock ends in UTC,
// matching the ScopedTz in `in_namespace`. When `run_process_with_input` yields nothing, an empty
// ProcessOutput comes back, so every comparison against "ok\n" fails instead of the test crashing.
ProcessOutput run_locks_helper(std::optional<uint32_t> caller, const std::string& request,
                               std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {kLocksHelper};
    // Extra arguments go after the program path, as in `{"--remove-all"}`.
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
    if (caller) env.push_back(fmt::format("PKEXEC_UID={}", *caller));
    return run_process_with_input(argv, env, request, std::chrono::seconds(30))
        .value_or(ProcessOutput{});
}

// What findmnt says of a mount point in this namespace; empty when it is none.
std::string findmnt(const std::string& point, const std::string& column) {
    // `-n` drops the header, `-o` keeps one column and `--mountpoint` matches only that exact
    // point, so the answer is a single value or nothing.
    auto out =
        run_process_with_input({"/usr/bin/findmnt", "-n", "-o", column, "--mountpoint", point},
                               {"PATH=/usr/bin:/bin"}, "", std::chrono::seconds(10));
    // A path that is no mount point makes findmnt fail; the empty answer then fails the callers'
    // comparisons.
    if (!out || out->status != 0) return "";
    std::string text = out->out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string record_path(uint32_t user) {
    // The path comes from the same function the helper's code uses, so the test reads the very
    // file the helper writes.
    return hosts_lock_record_path(user);
}

// No file gives none rather than an empty string, so "no record" and "an empty record" can be told
// apart when compared with `encode_lock_record`.
std::optional<std::string> record_text(uint32_t user) {
    if (!fs::exists(record_path(user))) return std::nullopt;
    return test::read_small_file(record_path(user));
}

class LockedHostsTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::can_unshare_mounts()) GTEST_SKIP() << "mount namespaces need root";
        if (!fs::exists("/usr/bin/findmnt")) GTEST_SKIP() << "findmnt is not installed";
        ::chmod(dir_.path().c_str(), 0755);
        for (const auto& folder : {etc_, run_}) {
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 0755);
        }
        // The helper rewrites this file through the /etc bind mount, so the scratch copy is what
        // every check reads.
        std::ofstream(etc_ / "hosts") << kLocksBase;
        ::chmod((etc_ / "hosts").c_str(), 0644);
    }

    // `body` once /etc and /run are the scratch folders and /var/lib a tmpfs,
    // as findmnt shows them; else why not.
    std::string in_namespace(const std::function<std::string()>& body) {
        // /etc and /run are bound to the scratch folders, then a tmpfs over /var/lib keeps the
        // lock records out of the machine's own folder. The body runs only once findmnt confirms
        // all three; otherwise the reason is returned, which shows up in the tests'
        // `EXPECT_EQ(said, "")`.
        return test::in_mount_namespace(
            {{etc_, "/etc"}, {run_, "/run"}},
            [&]() -> std::string {
                if (::mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755") != 0) {
                    return "no tmpfs on /var/lib";
                }
                for (const auto& [point, folder] : {std::pair{"/etc", etc_}, {"/run", run_}}) {
                    std::string source = findmnt(point, "SOURCE");
                    // For a bind mount findmnt prints the source as device[path], so the bracketed
                    // path must be the scratch folder itself.
                    if (!source.ends_with("[" + folder.string() + "]")) {
                        return fmt::format("{} is not the scratch folder: {}", point, source);
                    }
                }
                if (findmnt("/var/lib", "FSTYPE") != "tmpfs") return "/var/lib is not a tmpfs";
                // The helper words lock ends in UTC; so does this side.
                test::ScopedTz utc("UTC");
                return body();
            },
            120);
    }

    test::TempDir dir_;
    fs::path etc_ = dir_.path() / "etc";
    fs::path run_ = dir_.path() / "run";
};

std::string hosts_now() {
    return test::read_small_file("/etc/hosts");
}

// A user locked into a.com for an hour, and into c.net for a few seconds,
// writes what a terminal could send: each request is answered as the lock
// wants, and the record only ever grows until a stretch ends.
TEST_F(LockedHostsTest, ALockInForceRefusesEveryWriteThatWouldLiftIt) {
    // Each test gathers faults into one string, so an empty answer means every check held.
    std::string said = in_namespace([]() -> std::string {
        std::ostringstream faults;
        const int64_t now = unix_now_ms();
        // Windows are placed around the current time: `a` runs for an hour, `c` ends in three
        // seconds so a later step can wait it out, and `later` begins in two hours, so it is not
        // in force now.
        const HostsLockWindow a{"a.com", now - 1000, now + 3'600'000};
        const HostsLockWindow c{"c.net", now - 1000, now + 3000};
        const HostsLockWindow later{"d.org", now + 7'200'000, now + 9'000'000};

        auto start = run_locks_helper(
            kLockedUser, encode_hosts_request({{"a.com", "b.org", "c.net"}, false, {a, c, later}}));
        if (start.out != "ok\n") return "the lock was not taken: " + start.out + start.err;
        const std::string locked_file = hosts_now();
        // The record must be root's, 0644, in a 0755 folder.
        struct stat info {};
        ::stat(record_path(kLockedUser).c_str(), &info);
        struct stat folder {};
        ::stat(std::string(kHostsLockRecordFolder).c_str(), &folder);
        if (info.st_uid != 0 || (info.st_mode & 07777) != 0644 ||
            (folder.st_mode & 07777) != 0755) {
            faults << "the record is not root's, 0644 in a folder 0755; ";
        }
        // Even `later`, not yet in force, is kept in the record.
        if (record_text(kLockedUser) != encode_lock_record({a, c, later})) {
            faults << "the record holds " << record_text(kLockedUser).value_or("nothing") << "; ";
        }

        // `refused_for` is the window whose site and end the refusal must name; `record` is what
        // the record must hold after the step; `before` runs ahead of the request.
        struct Step {
            const char* name;
            std::string request;
            std::optional<HostsLockWindow> refused_for;  // none: accepted
            std::vector<HostsLockWindow> record;
            std::function<void()> before = {};
        };
        const HostsLockWindow a_longer{"a.com", now, now + 7'200'000};
        // The record merges the two windows of a.com into the earliest start and the latest end:
        // `a` {now-1000, now+3,600,000} with `a_longer` {now, now+7,200,000} gives {now-1000,
        // now+7,200,000}.
        const HostsLockWindow a_merged{"a.com", now - 1000, now + 7'200'000};
        const std::vector<Step> steps = {
            {"the user's remove", encode_hosts_removal_request(), a, {a, c, later}},
            {"a shorter list",
             encode_hosts_request(blocklist_entries({"b.org", "c.net"})),
             a,
             {a, c, later}},
            {"an empty list", encode_hosts_request(blocklist_entries({})), a, {a, c, later}},
            {"the locked site under another name, another lock left out",
             encode_hosts_request(blocklist_entries({"www.a.com"})),
             c,
             {a, c, later}},
            {"another name of each, a site locked only later left out",
             encode_hosts_request(blocklist_entries({"www.a.com", "c.net"})),
             std::nullopt,
             {a, c, later}},
            {"once c.net's stretch ended, it may go",
             encode_hosts_request(blocklist_entries({"a.com"})),
             std::nullopt,
             {a, later},
             [&] {
                 // Polls until 50 ms past c.net's end, so that by the next request its window has
                 // surely ended.
                 while (unix_now_ms() < c.until_ms + 50) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 }
             }},
            {"a request that lengthens the lock",
             encode_hosts_request({{"a.com"}, false, {a_longer}}),
             std::nullopt,
             {a_merged, later}},
            {"a request that shortens it changes nothing",
             encode_hosts_request({{"a.com"}, false, {{"a.com", now, now + 60'000}}}),
             std::nullopt,
             {a_merged, later}},
            {"and the longer lock holds",
             encode_hosts_removal_request(),
             a_merged,
             {a_merged, later}},
        };
        for (const auto& step : steps) {
            if (step.before) step.before();
            const std::string before = hosts_now();
            auto out = run_locks_helper(kLockedUser, step.request);
            std::string expected = "ok\n";
            if (step.refused_for) {
                // The refusal text is built with `lock_end_text`, taking the time only after the
                // run.
                expected = fmt::format("error PermissionDenied {} is locked until {}\n",
                                       step.refused_for->site,
                                       lock_end_text(step.refused_for->until_ms, unix_now_ms()));
            }
            if (out.out != expected) {
                faults << step.name << ": answered " << out.out << " (" << out.err << "); ";
            }
            // A refused write must leave the file byte for byte as it was.
            if (step.refused_for && hosts_now() != before) {
                faults << step.name << ": the file changed; ";
            }
            if (record_text(kLockedUser) != encode_lock_record(step.record)) {
                faults << step.name << ": the record holds "
                       << record_text(kLockedUser).value_or("nothing") << "; ";
            }
        }
        // At least one accepted step must have changed the file.
        if (hosts_now() == locked_file) faults << "no accepted write reached the file; ";

        // Another user is held by nothing of the first one's.
        auto theirs =
            run_locks_helper(kFreeUser, encode_hosts_request(blocklist_entries({"a.com"})));
        auto gone = run_locks_helper(kFreeUser, encode_hosts_removal_request());
        // A request with no windows, then a removal, must leave no record at all for the free
        // user.
        if (theirs.out != "ok\n" || gone.out != "ok\n" || record_text(kFreeUser)) {
            faults << "the other user's writes answered " << theirs.out << gone.out << "; ";
        }

        // The administrator undoes every lock, and every section.
        auto all = run_locks_helper(std::nullopt, "", {"--remove-all"});
        // `--remove-all` must restore the base file and delete the whole records folder.
        if (all.out != "ok\n" || hosts_now() != kLocksBase || fs::exists("/var/lib/quorvel")) {
            faults << "--remove-all answered " << all.out << " and left "
                   << (fs::exists("/var/lib/quorvel") ? "the records" : "the file") << "; ";
        }
        // Once the records are gone, the locked user's removal is accepted.
        auto after = run_locks_helper(kLockedUser, encode_hosts_removal_request());
        if (after.out != "ok\n") faults << "after --remove-all a removal answered " << after.out;
        return faults.str();
    });
    EXPECT_EQ(said, "");
}

// A record that cannot be read whole keeps every lock still readable in it,
// says so, and is written whole again; one with nothing readable locks nothing.
TEST_F(LockedHostsTest, ARecordNotWholeKeepsWhatCanBeReadOfIt) {
    std::string said = in_namespace([]() -> std::string {
        std::ostringstream faults;
        const int64_t now = unix_now_ms();
        const HostsLockWindow a{"a.com", now - 1000, now + 3'600'000};
        const HostsLockWindow b{"b.org", now - 1000, now + 3'600'000};
        // A record holding both sites, locked from a second ago for an hour.
        const std::string whole = encode_lock_record({a, b});
        struct Case {
            const char* name;
            std::string record;
            std::optional<HostsLockWindow> refused_for;  // a request without either site
            std::vector<HostsLockWindow> kept;           // after a request with both
        };
        // Cutting the last 20 bytes loses the b.org line and keeps a.com. The garbled line goes in
        // after the 16-byte first line, leaving both windows readable. A few binary bytes leave
        // nothing readable.
        const std::vector<Case> cases = {
            {"cut short within its last line", whole.substr(0, whole.size() - 20), a, {a}},
            {"a line garbled", "quorvel-locks 1\nlock x y a.com\n" + whole.substr(16), a, {a, b}},
            {"nothing readable",
             std::string("\x7f"
                         "ELF\x02\x01",
                         6),
             std::nullopt,
             {}},
        };
        for (const auto& c : cases) {
            // The folder is made again for each case, because each case ends by removing it.
            fs::create_directories("/var/lib/quorvel/locks");
            std::ofstream(record_path(kLockedUser), std::ios::binary | std::ios::trunc) << c.record;
            // A request with neither site is refused for the first readable lock, or accepted when
            // there is none.
            auto without =
                run_locks_helper(kLockedUser, encode_hosts_request(blocklist_entries({"x.com"})));
            std::string expected =
                c.refused_for ? fmt::format("error PermissionDenied {} is locked until {}\n",
                                            c.refused_for->site,
                                            lock_end_text(c.refused_for->until_ms, unix_now_ms()))
                              : "ok\n";
            if (without.out != expected) faults << c.name << ": answered " << without.out << "; ";
            std::string note =
                fmt::format("the lock record {} was not whole", record_path(kLockedUser));
            // The note that the record was not whole must reach stderr in every case, even when
            // nothing in it could be read.
            if (without.err.find(note) == std::string::npos) {
                faults << c.name << ": said " << without.err << "; ";
            }
            // A request with both sites is accepted, and the record is written again from what
            // could be read of it.
            auto with = run_locks_helper(
                kLockedUser, encode_hosts_request(blocklist_entries({"a.com", "b.org"})));
            auto now_kept = record_text(kLockedUser);
            // An empty `kept` means no record file may exist.
            bool as_expected =
                c.kept.empty() ? !now_kept.has_value() : now_kept == encode_lock_record(c.kept);
            if (with.out != "ok\n" || !as_expected) {
                faults << c.name << ": answered " << with.out << " and the record holds "
                       << now_kept.value_or("nothing") << "; ";
            }
            // Removed so that each case starts from no records.
            fs::remove_all("/var/lib/quorvel");
        }
        return faults.str();
    });
    EXPECT_EQ(said, "");
}

// No other user may plant or swap a record: a record in a folder that others
// can change is refused, and nothing is written.
TEST_F(LockedHostsTest, ARecordsFolderOthersCouldChangeIsRefused) {
    std::string said = in_namespace([]() -> std::string {
        fs::create_directories("/var/lib/quorvel/locks");
        ::chmod("/var/lib/quorvel/locks", 0777);
        std::ofstream(record_path(kLockedUser)) << encode_lock_record({});
        auto out =
            run_locks_helper(kLockedUser, encode_hosts_request(blocklist_entries({"a.com"})));
        // The answer and the file's state go into one string, so a single comparison checks both.
        return out.out + (hosts_now() == kLocksBase ? "unchanged" : "changed");
    });
    EXPECT_EQ(said,
              "error PermissionDenied refusing to keep locks in /var/lib/quorvel/locks: "
              "/var/lib/quorvel/locks can be changed by users other than root\nunchanged");
}

}  // namespace
}  // namespace quorvel::platform
