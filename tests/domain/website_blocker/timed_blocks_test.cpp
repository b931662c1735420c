// Timed blocks and temporary unblocks over a real database and hosts file; the
// timers run by hand, their minutes scaled down to milliseconds.
#include "domain/website_blocker/hosts_fixture.h"
#include "support/clock.h"
#include "support/log_capture.h"

namespace quorvel::test {
namespace {

using TimedBlock = HostsTest;
using TemporaryUnblock = HostsTest;

// Both calls check the site before they touch storage or timers, and each fails with the same
// "invalid input: site is empty" text, so no row is stored and no timer is scheduled.
TEST_F(TimedBlock, EmptySiteIsRefusedByBoth) {
    auto block = blocker_->block_temporarily("", 5);
    auto unblock = blocker_->unblock_temporarily("", 5);
    ASSERT_FALSE(block.has_value());
    ASSERT_FALSE(unblock.has_value());
    EXPECT_EQ(block.error().display(), "invalid input: site is empty");
    EXPECT_EQ(unblock.error().display(), "invalid input: site is empty");
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(timers_.scheduled(), 0u);
}

// Every case still blocks its site. Only minutes from 1 through 10080 (7 × 24 × 60, one week)
// schedule an expiry timer. Zero, negative minutes and 10081 give a block that stays with no
// timer.
TEST_F(TimedBlock, OnlyOneMinuteToAWeekStartsATimer) {
    struct Case {
        int64_t minutes;
        bool timer;
    };
    const std::vector<Case> cases = {
        {0, false}, {-5, false}, {10081, false}, {1, true}, {10080, true}};
    for (const auto& c : cases) {
        // The name comes from the magnitude, with a "neg" suffix for negative minutes, so -5 gives
        // "m5neg.com" and 10081 gives "m10081.com". Each case gets a distinct site, which is why
        // the stored count at the end equals the number of cases.
        std::string site = "m" + std::to_string(c.minutes < 0 ? -c.minutes : c.minutes) +
                           (c.minutes < 0 ? "neg" : "") + ".com";
        // Timers pile up across cases, so the check compares the count before and after each call
        // rather than the total.
        size_t before = timers_.scheduled();
        ASSERT_TRUE(blocker_->block_temporarily(site, c.minutes).has_value()) << c.minutes;
        EXPECT_EQ(timers_.scheduled() - before, c.timer ? 1u : 0u) << c.minutes;
        EXPECT_TRUE(hosts_blocks(site)) << c.minutes;
    }
    EXPECT_EQ(stored().size(), cases.size());
}

// Timers are numbered in the order they were scheduled, so timer 0 is one.com's one-minute block.
// The log says "1 minute" in the singular and "2 minutes" in the plural.
TEST_F(TimedBlock, ExpiryRemovesTheRowAndTheLineAndSaysSo) {
    LogCapture logs;
    ASSERT_TRUE(blocker_->block_temporarily("one.com", 1).has_value());
    ASSERT_TRUE(blocker_->block_temporarily("two.com", 2).has_value());
    EXPECT_EQ(stored(), (std::vector<std::string>{"one.com", "two.com"}));

    run_timer(0);
    EXPECT_EQ(stored(), std::vector<std::string>{"two.com"});
    EXPECT_FALSE(hosts_blocks("one.com"));
    EXPECT_TRUE(hosts_blocks("two.com"));
    EXPECT_TRUE(logs.contains("info auto-unblocked one.com after 1 minute"));
    EXPECT_FALSE(logs.contains("after 1 minutes"));

    run_timer(1);
    EXPECT_TRUE(stored().empty());
    // Once the last row has gone, the section remains in the file with a placeholder line instead
    // of being dropped.
    EXPECT_NE(read_file(hosts_).find("# (no sites blocked)\n"), std::string::npos);
    EXPECT_TRUE(logs.contains("info auto-unblocked two.com after 2 minutes"));
}

// mine.com is stored without a time before any timed block, so neither a failed timed block nor an
// expiry may remove it.
TEST_F(TimedBlock, ASiteTheUserHadBlockedOutlivesTheTimedBlock) {
    store("mine.com");
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());

    // A failed rewrite takes back only what the call added: nothing here.
    script_->refuse_write = kAccessDenied;
    // The row already existed before this call, so the rollback after the refused write has
    // nothing of its own to delete.
    ASSERT_FALSE(blocker_->block_temporarily("mine.com", 1).has_value());
    EXPECT_EQ(stored(), std::vector<std::string>{"mine.com"});

    script_->refuse_write.reset();
    ASSERT_TRUE(blocker_->block_temporarily("mine.com", 1).has_value());
    // Timer 0 belongs to the second, successful call, because the refused call scheduled none.
    run_timer(0);
    EXPECT_EQ(stored(), std::vector<std::string>{"mine.com"});
    EXPECT_TRUE(hosts_blocks("mine.com"));
}

// Timer 0 (one minute) fires but leaves the row, because the later two-minute block decides the
// end; timer 1 then removes it.
TEST_F(TimedBlock, TheLatestTimedBlockOfASiteDecidesWhenItEnds) {
    ASSERT_TRUE(blocker_->block_temporarily("t.com", 1).has_value());
    ASSERT_TRUE(blocker_->block_temporarily("t.com", 2).has_value());
    run_timer(0);
    EXPECT_EQ(stored(), std::vector<std::string>{"t.com"});
    run_timer(1);
    EXPECT_TRUE(stored().empty());

    // Made permanent by a later block without a time.
    ASSERT_TRUE(blocker_->block_temporarily("p.com", 1).has_value());
    // Zero minutes starts no timer and turns the block into a permanent one. Timer 2, p.com's
    // earlier one-minute timer, therefore leaves the row in place.
    ASSERT_TRUE(blocker_->block_temporarily("p.com", 0).has_value());
    run_timer(2);
    EXPECT_EQ(stored(), std::vector<std::string>{"p.com"});
    EXPECT_TRUE(hosts_blocks("p.com"));
}

// A refused hosts write deletes the newly added row again, starts no timer and leaves the file
// byte for byte as the fixture wrote it.
TEST_F(TimedBlock, RefusedRewriteTakesTheNewRowBackAndStartsNoTimer) {
    script_->refuse_write = kAccessDenied;
    auto r = blocker_->block_temporarily("new.com", 5);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::PermissionDenied);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(timers_.scheduled(), 0u);
    EXPECT_EQ(read_file(hosts_), "127.0.0.1 localhost\n");
}

// The trigger aborts every DELETE on blocked_websites, so the rollback of the new row fails. That
// failure is only logged as a warning, and the caller still gets the write's PermissionDenied
// error rather than the database error.
TEST_F(TimedBlock, AFailedRollbackIsReportedAndStillAnError) {
    LogCapture logs;
    exec(
        "CREATE TRIGGER keep BEFORE DELETE ON blocked_websites "
        "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;");
    script_->refuse_write = kAccessDenied;
    auto r = blocker_->block_temporarily("stuck.com", 5);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::PermissionDenied);
    EXPECT_TRUE(
        logs.contains("warning block_temporarily: rollback delete_blocked_website(stuck.com) "
                      "failed: database error:"));
    EXPECT_EQ(timers_.scheduled(), 0u);
}

TEST_F(TimedBlock, AnUnreadableStoredListNeverEmptiesTheSection) {
    LogCapture logs;
    ASSERT_TRUE(blocker_->block_temporarily("a.com", 1).has_value());
    // This is the file as it was written after a.com's block, kept so it can be compared once the
    // expiry has run.
    const std::string written = read_file(hosts_);
    // A row the listing cannot read makes the whole list unreadable.
    exec("INSERT INTO blocked_websites (domain, added_at) VALUES ('zz.com', 'not a time')");

    // The block fails with a Db error because the list it would write cannot be read.
    auto block = blocker_->block_temporarily("b.com", 1);
    ASSERT_FALSE(block.has_value());
    EXPECT_EQ(block.error().kind(), AppError::Kind::Db);
    // The unblock fails for the same reason and records no temporary unblock.
    auto unblock = blocker_->unblock_temporarily("a.com", 1);
    ASSERT_FALSE(unblock.has_value());
    EXPECT_TRUE(unblocks_.in_force(0).empty());

    // a.com's expiry still runs. Its re-apply fails and is logged, the expiry itself is logged,
    // and the hosts file keeps the content written before instead of an emptied section.
    run_timer(0);
    EXPECT_TRUE(logs.contains("warning auto-unblock: re-apply after expiring a.com failed: "));
    EXPECT_TRUE(logs.contains("info auto-unblocked a.com after 1 minute"));
    EXPECT_EQ(read_file(hosts_), written);
}

// The user deletes the row before the timer fires. The expiry still rewrites from the current
// stored list, which is how other.com, stored after the timed block, reaches the file.
TEST_F(TimedBlock, ExpiryAfterTheUserRemovedTheSiteStillRewrites) {
    LogCapture logs;
    ASSERT_TRUE(blocker_->block_temporarily("gone.com", 1).has_value());
    {
        auto guard = db_->lock();
        ASSERT_TRUE(db::delete_blocked_website(*guard, "gone.com").has_value());
    }
    store("other.com");
    run_timer(0);
    EXPECT_EQ(stored(), std::vector<std::string>{"other.com"});
    EXPECT_TRUE(hosts_blocks("other.com"));
    EXPECT_TRUE(logs.contains("auto-unblocked gone.com after 1 minute"));
}

// Three minutes is 180 seconds. The site is still blocked at 179 seconds, and the 180th second
// fires the timer through the clock rather than through run_timer.
TEST_F(TimedBlock, TheBlockEndsWhenItsMinutesHavePassed) {
    ASSERT_TRUE(blocker_->block_temporarily("timed.com", 3).has_value());
    timers_.advance(std::chrono::seconds(179));
    EXPECT_TRUE(hosts_blocks("timed.com"));
    timers_.advance(std::chrono::seconds(1));
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(hosts_blocks("timed.com"));
}

// Unblock minutes are clamped to the range 1 through 120. Both 0 and -3 last one minute, and 500
// lasts 120. The returned end is the clock's seconds plus 60 × minutes; for 500 that is 1700000000
// + 7200 = 1700007200.
TEST_F(TemporaryUnblock, MinutesAreClampedForTheRecordAndTheTimer) {
    FakeClock clock({1700000000, 0});
    struct Case {
        int64_t asked;
        int64_t lasts;
    };
    const std::vector<Case> cases = {{0, 1}, {-3, 1}, {1, 1}, {5, 5}, {120, 120}, {500, 120}};
    for (const auto& c : cases) {
        std::string site = "s" + std::to_string(c.asked) + ".com";
        auto until = blocker_->unblock_temporarily(site, c.asked);
        ASSERT_TRUE(until.has_value()) << c.asked;
        EXPECT_EQ(*until, 1700000000u + 60u * static_cast<uint64_t>(c.lasts)) << c.asked;
        // A site counts as listed only if its entry's end equals the end the call returned.
        bool listed = false;
        for (const auto& [domain, end] : unblocks_.in_force(1700000000)) {
            if (domain == site) listed = end == *until;
        }
        EXPECT_TRUE(listed) << c.asked;
    }
    // Every case, clamped ones included, starts exactly one timer.
    EXPECT_EQ(timers_.scheduled(), cases.size());
}

// The unblock takes a.com out of the file but keeps its stored row. The subscriber has two pending
// messages after the unblock and four after the re-block.
TEST_F(TemporaryUnblock, LiftsTheSiteUntilTheTimerPutsItBack) {
    LogCapture logs;
    store("a.com");
    store("b.com");
    auto sub = subscribers_.subscribe();
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 1).has_value());
    EXPECT_FALSE(hosts_blocks("a.com"));
    EXPECT_TRUE(hosts_blocks("b.com"));
    EXPECT_EQ(stored(), (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(sub.receiver.pending(), 2u);

    // The page's own apply of the whole list keeps the unblock.
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    EXPECT_FALSE(hosts_blocks("a.com"));

    run_timer(0);
    EXPECT_TRUE(hosts_blocks("a.com"));
    EXPECT_TRUE(unblocks_.in_force(0).empty());
    EXPECT_EQ(sub.receiver.pending(), 4u);
    EXPECT_TRUE(logs.contains("info re-blocked a.com after temporary unblock window"));
}

// A second unblock of the same site starts no new timer. It replaces the recorded end, so only one
// entry is in force and it carries the later end.
TEST_F(TemporaryUnblock, ASecondUnblockOfASiteMovesTheEndOfItsOneTimer) {
    store("a.com");
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 1).has_value());
    auto later = blocker_->unblock_temporarily("a.com", 5);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(timers_.scheduled(), 1u);
    auto listed = unblocks_.in_force(0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].second, *later);

    // The one timer waits for the later end, then puts the site back.
    run_timer(0);
    EXPECT_TRUE(hosts_blocks("a.com"));
    EXPECT_TRUE(unblocks_.in_force(0).empty());

    // Ended, the next unblock starts a timer of its own.
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 1).has_value());
    EXPECT_EQ(timers_.scheduled(), 2u);
}

// The end moves earlier as well as later: the one timer is rescheduled to one minute and re-blocks
// when that minute passes.
TEST_F(TemporaryUnblock, AShorterSecondUnblockMovesTheEndEarlier) {
    store("a.com");
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 120).has_value());
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 1).has_value());
    EXPECT_EQ(timers_.scheduled(), 1u);
    EXPECT_EQ(timers_.due_in(0), std::chrono::minutes(1));
    timers_.advance(std::chrono::minutes(1));
    EXPECT_TRUE(hosts_blocks("a.com"));
    EXPECT_TRUE(unblocks_.in_force(0).empty());
}

// Each rewrite keeps every unblock still in force, so b.com's unblock does not put a.com back.
TEST_F(TemporaryUnblock, ASecondSiteUnblockKeepsTheFirstOut) {
    store("a.com");
    store("b.com");
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 5).has_value());
    ASSERT_TRUE(blocker_->unblock_temporarily("b.com", 5).has_value());
    EXPECT_FALSE(hosts_blocks("a.com"));
    EXPECT_FALSE(hosts_blocks("b.com"));
}

// "A.com" does not match the stored "a.com", so a.com stays blocked, yet the unblock is still
// recorded and gets a timer.
TEST_F(TemporaryUnblock, SitesAreMatchedByteForByte) {
    store("a.com");
    ASSERT_TRUE(blocker_->unblock_temporarily("A.com", 5).has_value());
    EXPECT_TRUE(hosts_blocks("a.com"));
    EXPECT_EQ(unblocks_.in_force(0).size(), 1u);

    // A site that is not stored: the list is written, the unblock recorded.
    ASSERT_TRUE(blocker_->unblock_temporarily("nothere.com", 5).has_value());
    EXPECT_TRUE(hosts_blocks("a.com"));
    EXPECT_EQ(unblocks_.in_force(0).size(), 2u);
    EXPECT_EQ(timers_.scheduled(), 2u);
}

// A refused rewrite leaves no unblock record and no timer.
TEST_F(TemporaryUnblock, ARefusedRewriteRecordsNothing) {
    store("a.com");
    script_->refuse_write = kAccessDenied;
    auto r = blocker_->unblock_temporarily("a.com", 5);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::PermissionDenied);
    EXPECT_TRUE(unblocks_.in_force(0).empty());
    EXPECT_EQ(timers_.scheduled(), 0u);
}

// At expiry the re-apply fails and is logged as a warning, but the re-block is still logged and
// the record is removed anyway.
TEST_F(TemporaryUnblock, AFailedReapplyStillEndsTheRecord) {
    LogCapture logs;
    store("a.com");
    ASSERT_TRUE(blocker_->unblock_temporarily("a.com", 1).has_value());
    script_->refuse_write = kAccessDenied;
    run_timer(0);
    EXPECT_TRUE(
        logs.contains("warning re-apply after temporary unblock of a.com failed: "
                      "permission denied: writing to"));
    EXPECT_TRUE(logs.contains("info re-blocked a.com after temporary unblock window"));
    EXPECT_TRUE(unblocks_.in_force(0).empty());
}

}  // namespace
}  // namespace quorvel::test
