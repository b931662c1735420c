// What the program hands the hosts helper of its locks, and what it makes of
// the helper's record: a locked session and a locked timed block reach the
// real helper's record through a stand-in pkexec that runs it in a private
// mount namespace, and a lock the database forgot still holds.
#include <sys/stat.h>

#include <sstream>

#include "common/clock.h"
#include "domain/focus_block/focus_block.h"
#include "domain/website_blocker/hosts_fixture.h"
#include "platform/hosts_lock_record.h"
#include "platform/linux/hosts_helper_writer.h"
#include "support/built.h"
#include "support/clock.h"
#include "support/log_capture.h"
#include "support/mount_namespace.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using platform::HostsLockWindow;

constexpr int64_t kLocksMinute = 60'000;

class BlockerLocksTest : public HostsTest {
  protected:
    std::shared_ptr<domain::WebsiteBlocker> blocker_over(
        std::unique_ptr<platform::HostsWriter> writer) {
        return std::make_shared<domain::WebsiteBlocker>(
            domain::WebsiteBlockerDeps{db_, std::move(writer), unblocks_, subscribers_, timers_});
    }
    void store_session(const domain::FocusBlock& block) {
        auto guard = db_->lock();
        ASSERT_TRUE(domain::write_focus_block(*guard, block).has_value());
    }
};

// A pkexec that runs the helper as root would, in a mount namespace of its
// own: /run a tmpfs, /etc an overlay over the machine's, /var/lib the test's
// scratch folder (so the record outlives each run), each checked with findmnt
// before the helper starts.
class BlockerHelperLocksTest : public BlockerLocksTest {
  protected:
    void SetUp() override {
        BlockerLocksTest::SetUp();
        if (!can_unshare_mounts()) GTEST_SKIP() << "the helper's mount namespace needs root";
        for (const char* tool : {"/usr/bin/unshare", "/usr/bin/findmnt"}) {
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        fs::create_directories(var_lib_);
        fs::create_directories(overlay_);
        ::chmod(var_lib_.c_str(), 0755);
        const std::string launcher = (dir_.path() / "pkexec").string();
        std::ofstream(launcher) << fmt::format(
            "#!/bin/sh\n"
            "[ \"$1\" = --disable-internal-agent ] || exit 99\n"
            "shift\n"
            "exec unshare --mount --propagation private sh -c '\n"
            "  mount -t tmpfs -o mode=0755 tmpfs /run &&\n"
            "  mount --bind {0} /var/lib &&\n"
            "  mount -t tmpfs tmpfs {1} && mkdir {1}/up {1}/work &&\n"
            "  mount -t overlay overlay -o lowerdir=/etc,upperdir={1}/up,workdir={1}/work /etc ||\n"
            "    exit 98\n"
            "  [ \"$(findmnt -n -o FSTYPE --mountpoint /run)\" = tmpfs ] || exit 97\n"
            "  [ \"$(findmnt -n -o FSTYPE --mountpoint /etc)\" = overlay ] || exit 97\n"
            "  case \"$(findmnt -n -o SOURCE --mountpoint /var/lib)\" in\n"
            "    *\"[{0}]\") ;;\n"
            "    *) exit 97 ;;\n"
            "  esac\n"
            "  exec \"$@\"' sh \"$@\"\n",
            var_lib_.string(), overlay_.string());
        ::chmod(launcher.c_str(), 0755);
        blocker_ = helper_blocker();
    }
    std::shared_ptr<domain::WebsiteBlocker> helper_blocker() {
        return blocker_over(platform::make_helper_hosts_writer(
            platform::make_hosts_files(),
            {(dir_.path() / "pkexec").string(), built("src/quorvel-hosts-helper")},
            record_.string()));
    }
    std::vector<HostsLockWindow> record() {
        if (!fs::exists(record_)) return {};
        return platform::decode_lock_record(read_small_file(record_), unix_now_ms()).windows;
    }
    // The program ends and starts again over the same database and files.
    void restart() {
        timers_.clear();
        blocker_ = helper_blocker();
        auto resumed = blocker_->resume();
        ASSERT_TRUE(resumed.has_value()) << resumed.error().display();
    }

    fs::path var_lib_ = dir_.path() / "var-lib";
    fs::path overlay_ = dir_.path() / "etc-overlay";
    // The helper runs as root for root's own section: it keeps uid 0's record.
    fs::path record_ = var_lib_ / "quorvel" / "locks" / "0";
};

// How a window reads in a test: its start is "now" when it was the instant of
// the write, which lies between `from` and `to`.
std::string windows_text(const std::vector<HostsLockWindow>& windows, int64_t from, int64_t to) {
    std::ostringstream out;
    for (const auto& w : windows) {
        out << w.site << " ";
        if (w.from_ms >= from && w.from_ms <= to) {
            out << "now";
        } else {
            out << w.from_ms;
        }
        out << " to " << w.until_ms << "; ";
    }
    return out.str();
}

TEST_F(BlockerHelperLocksTest, TheLocksReachTheHelperAndOutliveTheDatabase) {
    // A locked session of two 25-minute focus phases with a 5-minute break,
    // a minute in, and a locked timed block of ten minutes.
    const int64_t start = unix_now_ms() - kLocksMinute;
    domain::FocusBlock session;
    session.name = "Deep work";
    session.locked = true;
    session.sites = {"Focus.com"};
    session.focus_seconds = 25 * 60;
    session.break_seconds = 5 * 60;
    session.cycles = 2;
    session.phase_started_ms = start;
    session.phase_seconds = 25 * 60;
    session.locked_until_ms = start + 55 * kLocksMinute;
    store_session(session);
    const int64_t before = unix_now_ms();
    ASSERT_TRUE(blocker_->focus_block_changed().has_value());
    ASSERT_TRUE(blocker_->block_temporarily("Timed.com", 10, true).has_value());
    const int64_t after = unix_now_ms();
    auto timers = [&] {
        auto guard = db_->lock();
        return db::find_block_timers(*guard, "Timed.com");
    }();
    ASSERT_TRUE(timers && *timers && (*timers)->blocked_until);
    const int64_t timed_until = *(*timers)->blocked_until * 1000;

    EXPECT_TRUE(hosts_blocks("focus.com"));
    EXPECT_TRUE(hosts_blocks("timed.com"));
    // Each focus phase to come, and the timed block, in their bare forms.
    EXPECT_EQ(windows_text(record(), before, after),
              fmt::format("focus.com now to {}; focus.com {} to {}; timed.com now to {}; ",
                          start + 25 * kLocksMinute, start + 30 * kLocksMinute,
                          start + 55 * kLocksMinute, timed_until));
    struct stat info {};
    ASSERT_EQ(::stat(record_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // A start with the clock a day ahead: the database forgets both locks,
    // and the helper keeps the section as it was, said once in the log.
    {
        LogCapture logs;
        FakeClock ahead({unix_now() + 24 * 3600, 0});
        restart();
        ASSERT_TRUE(blocker_->apply_website_blocklist({}).has_value());
        EXPECT_TRUE(stored().empty());
        EXPECT_TRUE(hosts_blocks("focus.com"));
        EXPECT_TRUE(hosts_blocks("timed.com"));
        size_t said = 0;
        for (const auto& line : logs.lines()) {
            said += line.starts_with(
                "warning the hosts helper kept the blocked sites as they were: focus.com is "
                "locked until ");
        }
        EXPECT_EQ(said, 1u) << testing::PrintToString(logs.lines());
    }

    // The clock right again: the record brings the forgotten locks back into
    // what the program writes, so the helper takes its writes.
    LogCapture logs;
    restart();
    ASSERT_TRUE(blocker_->apply_website_blocklist({"other.com"}).has_value());
    EXPECT_TRUE(hosts_blocks("other.com"));
    EXPECT_TRUE(hosts_blocks("focus.com"));
    EXPECT_TRUE(hosts_blocks("timed.com"));
    EXPECT_FALSE(logs.contains("kept the blocked sites")) << testing::PrintToString(logs.lines());
}

// The record read without the helper (as root's program reads any record it
// is pointed at): its sites are written while their stretch holds, and a task
// at each edge of a stretch writes again.
TEST_F(BlockerLocksTest, ARecordedLockIsWrittenWhileItHoldsAndLiftedAtItsEnd) {
    FakeClock clock({1'800'000'000, 0});
    const int64_t now = unix_now_ms();
    const fs::path record = dir_.path() / "record";
    write_file(record.string(),
               platform::encode_lock_record(
                   {{"kept.com", now - kLocksMinute, now + 10 * kLocksMinute},
                    {"later.com", now + 20 * kLocksMinute, now + 30 * kLocksMinute}}));
    blocker_ = blocker_over(platform::make_direct_hosts_writer(
        std::make_unique<ScriptedHostsFiles>(script_), kUser, record.string()));
    store("mine.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    EXPECT_TRUE(hosts_blocks("mine.com"));
    EXPECT_TRUE(hosts_blocks("kept.com"));
    EXPECT_FALSE(hosts_blocks("later.com"));

    struct Edge {
        int64_t minutes;
        bool kept, later;
    };
    size_t task = 0;
    for (const Edge& edge :
         {Edge{10, false, false}, Edge{20, false, true}, Edge{30, false, false}}) {
        ASSERT_EQ(timers_.scheduled(), task + 1) << "at minute " << edge.minutes;
        clock.set(UtcTime{1'800'000'000 + edge.minutes * 60, 0});
        run_timer(task++);
        EXPECT_EQ(hosts_blocks("kept.com"), edge.kept) << "at minute " << edge.minutes;
        EXPECT_EQ(hosts_blocks("later.com"), edge.later) << "at minute " << edge.minutes;
        EXPECT_TRUE(hosts_blocks("mine.com"));
    }
    EXPECT_EQ(timers_.waiting(), 0u);

    // A site stored in another letter case and with "www." is the same site:
    // it is not written twice.
    clock.set(UtcTime{1'800'000'000, 0});
    store("WWW.Kept.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    EXPECT_TRUE(hosts_blocks("www.kept.com"));
    EXPECT_FALSE(hosts_blocks("kept.com"));
}

// An unblock begun before a lock must not leave the locked site out: the
// helper would refuse the whole write.
TEST_F(BlockerLocksTest, AnUnblockBegunBeforeALockLeavesNoLockedSiteOut) {
    FakeClock clock({1'800'000'000, 0});
    store("u.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    ASSERT_TRUE(blocker_->unblock_temporarily("u.com", 30).has_value());
    EXPECT_FALSE(hosts_blocks("u.com"));

    domain::FocusBlock session;
    session.name = "Locked in";
    session.locked = true;
    session.sites = {"u.com"};
    session.focus_seconds = 25 * 60;
    session.cycles = 1;
    session.phase_started_ms = unix_now_ms();
    session.phase_seconds = 25 * 60;
    session.locked_until_ms = unix_now_ms() + 25 * kLocksMinute;
    store_session(session);
    ASSERT_TRUE(blocker_->focus_block_changed().has_value());
    EXPECT_TRUE(hosts_blocks("u.com"));
    // Once the session and its lock ended, the unblock holds again.
    clock.advance_seconds(26 * 60);
    ASSERT_TRUE(blocker_->focus_block_changed().has_value());
    EXPECT_FALSE(hosts_blocks("u.com"));
}

}  // namespace
}  // namespace quorvel::test
