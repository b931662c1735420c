// A quit in the middle of a timed block or a temporary unblock: at the next
// start the stored ends bring the hosts file back to what the screens say.
#include "db/repo/settings.h"
#include "domain/website_blocker/hosts_fixture.h"
#include "support/clock.h"

namespace quorvel::test {
namespace {

class ResumeTest : public HostsTest {
  protected:
    // The program ends: its timers are cut short and its memory is gone.
    // Then it starts again over the same database and hosts file.
    void restart() {
        timers_.clear();
        for (const auto& [domain, until] : unblocks_.in_force(0)) {
            unblocks_.remove_temporary_unblock(domain);
        }
        blocker_ = make_blocker();
        stored_list_changes_ = 0;
        auto resumed = blocker_->resume();
        ASSERT_TRUE(resumed.has_value()) << resumed.error().display();
    }
    std::optional<std::string> stored_timers() {
        auto guard = db_->lock();
        return db::read_setting(*guard, "quorvel:blocklist_timers").value_or(std::nullopt);
    }

    FakeClock clock_{{1800000000, 0}};
};

TEST_F(ResumeTest, ATimedBlockRunsOnAcrossARestart) {
    ASSERT_TRUE(blocker_->block_temporarily("a.com", 10).has_value());
    clock_.advance_seconds(4 * 60);
    restart();
    EXPECT_EQ(stored(), std::vector<std::string>{"a.com"});
    EXPECT_TRUE(hosts_blocks("a.com"));
    ASSERT_EQ(timers_.scheduled(), 1u);
    EXPECT_EQ(timers_.due_in(0), std::chrono::minutes(6));

    run_timer(0);
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(hosts_blocks("a.com"));
    EXPECT_EQ(stored_list_changes_, 1);
    EXPECT_EQ(stored_timers(), std::nullopt);
}

TEST_F(ResumeTest, ATimedBlockThatEndedWhileClosedIsLiftedNotKept) {
    store("mine.com");
    ASSERT_TRUE(blocker_->block_temporarily("a.com", 10).has_value());
    // A timed block of the user's own block never removes it.
    ASSERT_TRUE(blocker_->block_temporarily("mine.com", 5).has_value());
    clock_.advance_seconds(11 * 60);
    restart();
    EXPECT_EQ(stored(), std::vector<std::string>{"mine.com"});
    EXPECT_FALSE(hosts_blocks("a.com"));
    EXPECT_TRUE(hosts_blocks("mine.com"));
    EXPECT_EQ(timers_.scheduled(), 0u);
    EXPECT_EQ(stored_list_changes_, 1);
}

TEST_F(ResumeTest, ABlockThatEndedWhileClosedTakesItsUnblockAlong) {
    ASSERT_TRUE(blocker_->block_temporarily("a.com", 10).has_value());
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 120).has_value());
    clock_.advance_seconds(11 * 60);
    restart();
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(unblocks_.in_force(unix_seconds_now()).empty());
    EXPECT_EQ(timers_.scheduled(), 0u);
    EXPECT_EQ(stored_timers(), std::nullopt);
}

TEST_F(ResumeTest, AnUnblockRunsOnAcrossARestartAndEndsOnTime) {
    store("b.com");
    store("c.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    auto until = blocker_->unblock_temporarily("b.com", 15);
    ASSERT_TRUE(until.has_value());
    clock_.advance_seconds(5 * 60);
    restart();
    auto listed = unblocks_.in_force(unix_seconds_now());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], std::make_pair(std::string("b.com"), *until));
    EXPECT_FALSE(hosts_blocks("b.com"));
    EXPECT_TRUE(hosts_blocks("c.com"));
    ASSERT_EQ(timers_.scheduled(), 1u);

    run_timer(0);
    EXPECT_TRUE(hosts_blocks("b.com"));
    EXPECT_TRUE(unblocks_.in_force(0).empty());
    EXPECT_EQ(stored_timers(), std::nullopt);
}

TEST_F(ResumeTest, AnUnblockThatEndedWhileClosedBlocksTheSiteAgain) {
    store("b.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    ASSERT_TRUE(blocker_->unblock_temporarily("b.com", 5).has_value());
    ASSERT_FALSE(hosts_blocks("b.com"));
    clock_.advance_seconds(6 * 60);
    restart();
    EXPECT_TRUE(hosts_blocks("b.com"));
    EXPECT_TRUE(unblocks_.in_force(0).empty());
    EXPECT_EQ(timers_.scheduled(), 0u);
    EXPECT_EQ(stored_timers(), std::nullopt);
}

TEST_F(ResumeTest, AFileInStepIsNotWrittenAndOneThatIsNotIs) {
    // Nothing stored and no section: a start adds nothing to the file.
    restart();
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
    EXPECT_TRUE(script_->temp_paths.empty());

    // A section that says what is stored: not written again.
    store("a.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    script_->temp_paths.clear();
    restart();
    EXPECT_TRUE(script_->temp_paths.empty());

    // A section that lost a line (a hand edit, or a quit before a rewrite).
    write_file(hosts_, "127.0.0.1 localhost\n");
    restart();
    EXPECT_TRUE(hosts_blocks("a.com"));
}

TEST_F(ResumeTest, TheUserRemovingATimedBlockLeavesNothingToResume) {
    ASSERT_TRUE(blocker_->block_temporarily("a.com", 10).has_value());
    {
        auto guard = db_->lock();
        ASSERT_TRUE(db::delete_blocked_website(*guard, "a.com").has_value());
    }
    store("a.com");  // blocked again for good: a new row
    restart();
    EXPECT_EQ(timers_.scheduled(), 0u);
    EXPECT_EQ(stored(), std::vector<std::string>{"a.com"});
    EXPECT_EQ(stored_timers(), std::nullopt);
}

}  // namespace
}  // namespace quorvel::test
