/*
 * Tests the blocklist change notices and temporary unblocks. BlocklistSubscribers gives each
 * subscriber an id and a receiver, and each notify_blocklist_changed queues one notice per live
 * stream, up to kChannelCapacity unread. Ended or unsubscribed streams are pruned at the next
 * notice. TemporaryUnblocks shares a BlocklistSubscribers and notifies every stream on each add or
 * remove call. Its set_on_change callback runs only when the held entries change.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "domain/blocklist/blocklist_subscribers.h"
#include "domain/blocklist/temporary_unblocks.h"

namespace quorvel::domain {
namespace {

using namespace std::chrono_literals;

// Counts and consumes every queued notice, so each later check starts from an empty receiver.
size_t drain(BlocklistReceiver& r) {
    size_t n = 0;
    while (r.try_receive()) ++n;
    return n;
}

TEST(BlocklistSubscribers, IdsCountUpAndEveryStreamHearsEachChange) {
    BlocklistSubscribers subs;
    auto a = subs.subscribe();
    auto b = subs.subscribe();
    EXPECT_EQ(a.id, 0u);
    EXPECT_EQ(b.id, 1u);
    subs.notify_blocklist_changed();
    subs.notify_blocklist_changed();
    EXPECT_EQ(drain(a.receiver), 2u);
    EXPECT_EQ(drain(b.receiver), 2u);
}

// The reader hears all seven notices, but the silent stream holds only kChannelCapacity of them,
// which drain shows to be 4; the extra notices are dropped, the stream is not.
TEST(BlocklistSubscribers, ASilentStreamKeepsFourWhileOthersHearEverything) {
    BlocklistSubscribers subs;
    auto silent = subs.subscribe();
    auto reader = subs.subscribe();
    size_t heard = 0;
    for (int i = 0; i < 7; ++i) {
        subs.notify_blocklist_changed();
        heard += drain(reader.receiver);
    }
    EXPECT_EQ(heard, 7u);
    EXPECT_EQ(silent.receiver.pending(), BlocklistSubscribers::kChannelCapacity);
    // A full channel keeps its place: once read, it hears the next change.
    EXPECT_EQ(drain(silent.receiver), 4u);
    subs.notify_blocklist_changed();
    EXPECT_EQ(drain(silent.receiver), 1u);
    EXPECT_EQ(subs.size(), 2u);
}

TEST(BlocklistSubscribers, AnEndedStreamLeavesAtTheNextNoticeAndUnsubscribeRemovesOne) {
    BlocklistSubscribers subs;
    auto first = subs.subscribe();
    std::optional<BlocklistSubscribers::Subscription> gone(subs.subscribe());
    auto third = subs.subscribe();
    // Dropping the Subscription does not unsubscribe it at once: the count stays 3 until the next
    // notice finds the stream ended and prunes it.
    gone.reset();
    EXPECT_EQ(subs.size(), 3u);
    subs.notify_blocklist_changed();
    EXPECT_EQ(subs.size(), 2u);
    EXPECT_EQ(drain(first.receiver), 1u);
    EXPECT_EQ(drain(third.receiver), 1u);

    subs.unsubscribe(first.id);
    subs.notify_blocklist_changed();
    EXPECT_EQ(subs.size(), 1u);
    EXPECT_EQ(drain(first.receiver), 0u);
    EXPECT_EQ(drain(third.receiver), 1u);
}

TEST(BlocklistSubscribers, AWaitingReceiverWakesOnNotice) {
    BlocklistSubscribers subs;
    auto sub = subs.subscribe();
    EXPECT_FALSE(sub.receiver.receive_for(1ms));
    std::thread notifier([&] { subs.notify_blocklist_changed(); });
    // The long timeout only bounds the wait for the notifier thread.
    EXPECT_TRUE(sub.receiver.receive_for(10s));
    notifier.join();
}

TEST(TemporaryUnblocks, StreamsHearEveryCallAndThePageOnlyChanges) {
    BlocklistSubscribers subs;
    TemporaryUnblocks unblocks(subs);
    auto sub = subs.subscribe();
    int page = 0;
    unblocks.set_on_change([&] { ++page; });

    // Removing an entry that was never added still notifies the streams, but the page callback
    // does not run.
    unblocks.remove_temporary_unblock("never.com");
    EXPECT_EQ(drain(sub.receiver), 1u);
    EXPECT_EQ(page, 0);

    // Moving a.com's end from 100 to 200 changes the entry, so the page hears both calls.
    unblocks.add_temporary_unblock("a.com", 100);
    unblocks.add_temporary_unblock("a.com", 200);
    EXPECT_EQ(drain(sub.receiver), 2u);
    EXPECT_EQ(page, 2);
    auto listed = unblocks.in_force(50);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (std::pair<std::string, uint64_t>{"a.com", 200}));

    // The block page's unblock records the blocker's entry once more.
    unblocks.add_temporary_unblock("a.com", 200);
    EXPECT_EQ(drain(sub.receiver), 1u);
    EXPECT_EQ(page, 2);

    unblocks.remove_temporary_unblock("a.com");
    unblocks.remove_temporary_unblock("a.com");
    EXPECT_EQ(drain(sub.receiver), 2u);
    EXPECT_EQ(page, 3);
}

TEST(TemporaryUnblocks, ListingDropsEndedEntriesQuietly) {
    BlocklistSubscribers subs;
    TemporaryUnblocks unblocks(subs);
    unblocks.add_temporary_unblock("ends.com", 100);
    unblocks.add_temporary_unblock("later.com", 101);
    auto sub = subs.subscribe();

    // in_force(100) drops ends.com because its end of 100 is not past the given time; later.com,
    // ending at 101, stays.
    auto listed = unblocks.in_force(100);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, "later.com");
    EXPECT_EQ(drain(sub.receiver), 0u);
    // Gone for good, not only hidden.
    EXPECT_EQ(unblocks.in_force(0).size(), 1u);
}

TEST(TemporaryUnblocks, ATimerOnlyEndsAnUnblockThatEndsByItsOwnEnd) {
    BlocklistSubscribers subs;
    TemporaryUnblocks unblocks(subs);
    auto sub = subs.subscribe();
    unblocks.add_temporary_unblock("a.com", 500);

    int page = 0;
    unblocks.set_on_change([&] { ++page; });

    // An end of 300 is earlier than a.com's 500, so nothing is removed; only the call with 500
    // removes it. The streams get three notices: the add plus both calls.
    unblocks.remove_temporary_unblock_ending_by("a.com", 300);  // an earlier, shorter one's timer
    EXPECT_EQ(unblocks.in_force(0).size(), 1u);
    EXPECT_EQ(page, 0);
    unblocks.remove_temporary_unblock_ending_by("a.com", 500);
    EXPECT_TRUE(unblocks.in_force(0).empty());
    EXPECT_EQ(page, 1);
    // The streams heard of both.
    EXPECT_EQ(drain(sub.receiver), 3u);
}

}  // namespace
}  // namespace quorvel::domain
