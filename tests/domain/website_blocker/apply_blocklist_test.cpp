// Rewrites of a real hosts file in a temp tree.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "common/clock.h"
#include "common/text.h"
#include "domain/website_blocker/hosts_fixture.h"
#include "platform/hosts_section.h"

namespace quorvel::test {
namespace {

using platform::blocklist_entries;
using platform::rewrite_hosts_text;

// The exact section the blocker writes for kUser (uid 1001) with a.com alone; tests compare whole
// file contents against it, so any change to the markers, header or address the blocker writes
// must be mirrored here and in kOtherSection.
const std::string kSectionA =
    "# >>> quorvel:blocklist uid=1001 >>>\n"
    "# Quorvel-managed blocklist. Don't edit by hand \xE2\x80\x94 the app rewrites this section.\n"
    "255.255.255.255 a.com\n"
    "# <<< quorvel:blocklist uid=1001 <<<\n";
// Another user's, on the same machine.
const std::string kOtherSection =
    "# >>> quorvel:blocklist uid=1002 >>>\n"
    "# Quorvel-managed blocklist. Don't edit by hand \xE2\x80\x94 the app rewrites this section.\n"
    "255.255.255.255 x.com\n"
    "# <<< quorvel:blocklist uid=1002 <<<\n";

using ApplyBlocklist = HostsTest;

TEST_F(ApplyBlocklist, RewritesTheSectionAndLeavesNoTemporaryFile) {
    // The existing lines end in CR LF, which the rewrite must leave as they are.
    write_file(hosts_, "127.0.0.1 localhost\r\n::1 localhost\r\n");
    // The entry "A.com " comes out as "a.com" in kSectionA, so entries are trimmed and lowercased
    // before they are written.
    ASSERT_TRUE(blocker_->apply_website_blocklist({"A.com "}).has_value());
    // The old text stays byte for byte, one empty line follows it, and the section itself uses
    // plain LF endings.
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\r\n::1 localhost\r\n\n" + kSectionA);
    // Only the hosts file remains in the folder, so the temporary file was moved into place and
    // nothing was left beside it.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
    // The temporary file lies beside the hosts file and is named after this process.
    ASSERT_EQ(script_->temp_paths.size(), 1u);
    EXPECT_EQ(script_->temp_paths[0], hosts_ + ".quorvel-" + std::to_string(::getpid()) + ".tmp");

    // Every apply rewrites, and a second one changes nothing more.
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\r\n::1 localhost\r\n\n" + kSectionA);
    // The second apply writes a temporary file again even though the text is the same, so the
    // count grows to two.
    EXPECT_EQ(script_->temp_paths.size(), 2u);
}

TEST_F(ApplyBlocklist, Utf16FileComesBackAsUtf16) {
    // The length is given explicitly because the bytes hold zeros, which would end a plain
    // C-string constructor early.
    const std::string before(
        "\xFF\xFE"
        "#\x00\xE9\x00\r\x00\n\x00",
        10);
    write_file(hosts_, before);
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    std::string after = read_file(hosts_);
    // "#é" and its CR LF as they were, an empty line, then the section, each character one unit.
    std::string expected("\xFF\xFE#\x00\xE9\x00\r\x00\n\x00\n\x00", 12);
    // Each code point becomes two bytes, low byte first; that equals a UTF-16 unit only for code
    // points that fit in 16 bits, so the section must hold none larger.
    decode_utf8(kSectionA, [&expected](uint32_t cp) {
        expected += static_cast<char>(cp & 0xFF);
        expected += static_cast<char>(cp >> 8);
    });
    EXPECT_EQ(after, expected);
}

TEST_F(ApplyBlocklist, BytesThatAreNotUtf8AreKeptAsTheyAre) {
    // The byte after "caf" is followed by a newline, which is not valid UTF-8, yet it comes back
    // unchanged ahead of the new section.
    write_file(hosts_, "# caf\xE9\n");
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    EXPECT_EQ(read_file(hosts_), "# caf\xE9\n\n" + kSectionA);
}

TEST_F(ApplyBlocklist, AFileThatIsNoHostsFileIsLeftAlone) {
    // The length is given because the bytes hold a zero that would cut the string short.
    const std::string binary(
        "\x7F"
        "ELF\x02\x01\x01\x00 not a hosts file",
        25);
    // Each pair is the file content and the prefix the error message must start with; find(said)
    // == 0 checks only that prefix, so the message may say more after it.
    for (const auto& [bytes, said] : std::vector<std::pair<std::string, std::string>>{
             {binary, hosts_ + " does not look like a hosts file ("},
             // Past the cap, a write that would make the file larger is refused.
             {std::string(platform::kMaxHostsFileBytes + 1, '#'),
              hosts_ + " may hold at most 8388608 bytes: no more sites fit"}}) {
        write_file(hosts_, bytes);
        auto r = blocker_->apply_website_blocklist({"a.com"});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
        EXPECT_EQ(r.error().message().find(said), 0u) << r.error().message();
        // Byte for byte what was written: a refused rewrite touches nothing.
        EXPECT_TRUE(read_file(hosts_) == bytes);
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
    }
}

TEST_F(ApplyBlocklist, WithoutAHostsFileNothingIsCreated) {
    std::filesystem::remove(hosts_);
    auto missing = blocker_->apply_website_blocklist({"a.com"});
    ASSERT_FALSE(missing.has_value());
    // A missing file is reported and no file is created in its place, so the folder stays empty.
    EXPECT_EQ(missing.error().display(), "not found: hosts file not found at " + hosts_);
    EXPECT_TRUE(folder_entries().empty());

    // No $SystemRoot and nothing to fall back on.
    write_file(hosts_, "x\n");
    // Clears $SystemRoot for this scope; the fixture's writer has no fallback path, so the file
    // cannot be located at all and the existing file stays as it was.
    ScopedEnv unset("SystemRoot", nullptr);
    auto unlocated = blocker_->apply_website_blocklist({"a.com"});
    ASSERT_FALSE(unlocated.has_value());
    EXPECT_EQ(unlocated.error().display(), "internal: %SystemRoot% not set");
    EXPECT_EQ(read_file(hosts_), "x\n");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
}

TEST_F(ApplyBlocklist, WithoutSystemRootTheSystemsOwnFileIsUsed) {
    ScopedEnv unset("SystemRoot", nullptr);
    std::string own = dir_.file("etc-hosts");
    write_file(own, "own\n");
    // Given a fallback path, make_hosts_files locates that path when $SystemRoot is unset; with no
    // argument its fallback is /etc/hosts.
    auto files = platform::make_hosts_files(own);
    auto located = files->locate();
    ASSERT_TRUE(located.has_value());
    EXPECT_EQ(*located, own);
    EXPECT_EQ(platform::make_hosts_files()->locate().value_or(""), "/etc/hosts");
}

TEST_F(ApplyBlocklist, RefusedAccessAnswersTheElevationTextAndKeepsTheFile) {
    const std::string expected = "permission denied: writing to " + hosts_ +
                                 " requires elevated permissions. Applying the blocklist needs the "
                                 "administrator's approval: accept the system's authentication "
                                 "prompt (polkit) when it appears, or install pkexec if none "
                                 "appears.";
    // Pointers to members let one loop reset the script and switch on a single refusal per pass,
    // so reading, writing the temporary file and replacing are each refused alone.
    for (auto slot :
         {&ScriptedHostsFiles::Script::refuse_read, &ScriptedHostsFiles::Script::refuse_write,
          &ScriptedHostsFiles::Script::refuse_replace}) {
        *script_ = {};
        (*script_).*slot = kAccessDenied;
        auto r = blocker_->apply_website_blocklist({"a.com"});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), expected);
        // Also after a refused temporary write, which leaves a partial file, the folder shows only
        // hosts: the blocker removed it.
        EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
    }
    // Any other failure carries the system's own text.
    *script_ = {};
    // False in the first field: not an access refusal, so the system's message is passed through
    // after "io error: ".
    script_->refuse_replace =
        platform::HostsIoError{false, "Device or resource busy (os error 16)"};
    auto busy = blocker_->apply_website_blocklist({"a.com"});
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().display(), "io error: Device or resource busy (os error 16)");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
}

TEST_F(ApplyBlocklist, TheReplacedFileKeepsItsModeAndOwner) {
    ASSERT_EQ(::chmod(hosts_.c_str(), 0640), 0);
    // Changing the owner needs root, so ownership is only set and checked when running as root.
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(hosts_.c_str(), 4242, 4243), 0);
    }
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    struct stat info {};
    ASSERT_EQ(::stat(hosts_.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps permission, setuid, setgid and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 4242u);
        EXPECT_EQ(info.st_gid, 4243u);
    }
    EXPECT_TRUE(hosts_blocks("a.com"));
}

TEST_F(ApplyBlocklist, DomainsUnblockedForNowStayOut) {
    // b.com is unblocked for ten more minutes; ended.com's unblock ended at second 1 of the epoch,
    // long past, so it is blocked again.
    unblocks_.add_temporary_unblock("b.com", static_cast<uint64_t>(unix_now()) + 600);
    unblocks_.add_temporary_unblock("ended.com", 1);
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com", "b.com", "ended.com"}).has_value());
    EXPECT_TRUE(hosts_blocks("a.com"));
    EXPECT_FALSE(hosts_blocks("b.com"));
    EXPECT_TRUE(hosts_blocks("ended.com"));
}

TEST_F(ApplyBlocklist, RemovingTakesOutOnlyThisUsersSection) {
    write_file(hosts_, "127.0.0.1 localhost\n\n" + kOtherSection);
    // Nothing of this user's yet: nothing is written.
    ASSERT_TRUE(blocker_->remove_blocklist().has_value());
    EXPECT_TRUE(script_->temp_paths.empty());
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    // The new section goes after the other user's with one empty line between, and the other
    // user's section is untouched.
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kOtherSection + "\n" + kSectionA);
    ASSERT_TRUE(blocker_->remove_blocklist().has_value());
    // Removal drops this user's section together with the empty line before it.
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kOtherSection);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"hosts"});
}

// The file is the machine's: another program may rewrite it meanwhile.
TEST_F(ApplyBlocklist, TheRecheckPutsBackWhatAnotherProgramTookAndOnlyThat) {
    // The stored list matches what is applied, so the recheck finds nothing to change at first.
    store("a.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    // Schedules the periodic recheck on the manual timers; each advance below runs it once.
    blocker_->keep_in_step(domain::kHostsRecheckInterval);
    timers_.advance(domain::kHostsRecheckInterval);
    EXPECT_EQ(script_->temp_paths.size(), 1u) << "a section in step was written again";

    // Another user's program of an earlier version wrote its list for everyone.
    const std::string before = "127.0.0.1 localhost\n# mine\n";
    // A section without a uid next to another user's section; the recheck replaces the uid-less
    // one with this user's and keeps the other.
    write_file(hosts_, before + "\n" + kOtherSection + "\n# >>> quorvel:blocklist >>>\n" +
                           std::string(platform::kBlocklistHeader) +
                           "\n0.0.0.0 s.com\n# <<< quorvel:blocklist <<<\n");
    timers_.advance(domain::kHostsRecheckInterval);
    EXPECT_EQ(read_file(hosts_), before + "\n" + kOtherSection + "\n" + kSectionA);
    EXPECT_EQ(script_->temp_paths.size(), 2u);
    timers_.advance(domain::kHostsRecheckInterval);
    // The file is in step again, so a further recheck writes nothing.
    EXPECT_EQ(script_->temp_paths.size(), 2u);
}

// A section an earlier version wrote gave its names 0.0.0.0, which reaches
// this machine's own listeners: the next check writes the new address.
TEST_F(ApplyBlocklist, TheRecheckMovesAnEarlierVersionsSectionToTheNewAddress) {
    store("a.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist({"a.com"}).has_value());
    blocker_->keep_in_step(domain::kHostsRecheckInterval);
    std::string earlier = kSectionA;
    earlier.replace(earlier.find("255.255.255.255"), 15, "0.0.0.0");
    write_file(hosts_, "127.0.0.1 localhost\n\n" + earlier + "# after\n");
    timers_.advance(domain::kHostsRecheckInterval);
    // The section is rewritten where it stood, so "# after" still follows it.
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n\n" + kSectionA + "# after\n");
    EXPECT_EQ(script_->temp_paths.size(), 2u);
}

// A process killed while it rewrites leaves the old file or a whole new one.
TEST_F(ApplyBlocklist, AKilledWriterNeverLeavesATornFile) {
    std::string original = "127.0.0.1 localhost\n";
    // Some forty thousand lines make each rewrite take a while, widening the span in which the
    // kill can land mid-write.
    for (int i = 0; i < 40000; ++i) original += "10.1." + std::to_string(i % 250) + ".1 host\n";
    write_file(hosts_, original);
    const std::vector<std::string> a = {"a.com"}, b = {"b.com", "c.com"};
    // Every text a finished write could leave: the original and the rewrite for each of the two
    // lists, computed directly with rewrite_hosts_text.
    const std::set<std::string> whole = {original,
                                         rewrite_hosts_text(original, kUser, blocklist_entries(a)),
                                         rewrite_hosts_text(original, kUser, blocklist_entries(b))};

    for (int round = 0; round < 4; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child alternates the two lists forever and never returns; it ends only when the
            // parent kills it.
            for (int i = 0;; ++i) (void)blocker_->apply_website_blocklist(i % 2 ? a : b);
        }
        // In the child, getpid is the child's id, so its temporary file carries that id.
        std::string temp = hosts_ + ".quorvel-" + std::to_string(child) + ".tmp";
        // Killed at once while it writes its temporary file.
        EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(temp); }));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        // The file must equal exactly one whole state; anything else would be a torn write.
        EXPECT_TRUE(whole.count(read_file(hosts_)) == 1) << "round " << round;
        // Takes away the killed child's leftover temporary file before the next round.
        std::filesystem::remove(temp);
    }
}

}  // namespace
}  // namespace quorvel::test
