// The stored focus session: how its phases roll forward, where it ends, and
// what it locks, read from a real database file.
#include "domain/focus_block/focus_block.h"

#include <gtest/gtest.h>

#include "db/repo/block_timers.h"
#include "db/repo/settings.h"
#include "db/repo/sites.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::test {
namespace {

using domain::FocusBlock;
using domain::Lock;
using domain::LockSource;

// One minute in milliseconds. Every time in these tests is in milliseconds, while the block's
// lengths are in seconds: 25 * kMin is 1,500,000 ms, which is focus_seconds 1500 times 1000.
constexpr int64_t kMin = 60 * 1000;

// 25 minutes of focus, 5 of break, two cycles, the first focus started at 0.
FocusBlock pomodoro() {
    // The block starts in cycle 1's focus phase, with phase_seconds equal to focus_seconds. Its
    // phase therefore ends at 25 * kMin unless pauses or an extension move that end.
    FocusBlock block;
    block.profile_id = 7;
    block.name = "Deep work";
    block.app_ids = {3, 4};
    block.sites = {"news.example", "video.example"};
    block.focus_seconds = 25 * 60;
    block.break_seconds = 5 * 60;
    block.cycles = 2;
    block.phase = "focus";
    block.cycle = 1;
    block.phase_started_ms = 0;
    block.phase_seconds = 25 * 60;
    return block;
}

// Moves a copy of the block into another phase and takes phase_seconds from that phase's set
// length. Any pause fields stay as given, so the expected values below are built from blocks that
// carry no pauses.
FocusBlock in_phase(FocusBlock block, std::string phase, int64_t cycle, int64_t started_ms) {
    block.phase = std::move(phase);
    block.cycle = cycle;
    block.phase_started_ms = started_ms;
    // Only the string "focus" picks focus_seconds; any other phase name takes break_seconds.
    block.phase_seconds = block.phase == "focus" ? block.focus_seconds : block.break_seconds;
    return block;
}

struct RollCase {
    const char* what;
    FocusBlock block;
    int64_t now_ms;
    // none: the session has ended
    std::optional<FocusBlock> expected;
};

TEST(FocusBlockRoll, AdvancesPhasesLikeThePageTimer) {
    // Paused at 10 minutes with 3 minutes already spent paused; the table expects this block
    // unchanged even 1000 minutes later.
    FocusBlock paused = pomodoro();
    paused.paused_at_ms = 10 * kMin;
    paused.paused_total_ms = 3 * kMin;

    // Two minutes of earlier pauses push the focus end from 25 to 27 minutes. At 26 minutes
    // nothing moves; at 27 minutes the break starts at 27 with the pauses dropped.
    FocusBlock pauses_behind = pomodoro();
    pauses_behind.paused_total_ms = 2 * kMin;

    // Even with three cycles set, a zero break length is expected to end the session at the first
    // focus end.
    FocusBlock no_break = pomodoro();
    no_break.break_seconds = 0;
    no_break.cycles = 3;

    // Ten extra minutes on phase_seconds move this focus end to 35 minutes, so at 34 minutes it
    // still stands.
    FocusBlock extended = pomodoro();
    extended.phase_seconds += 10 * 60;

    FocusBlock open_ended = pomodoro();
    open_ended.cycles = 0;

    // Worked case: at 56 minutes the first focus ends at 25, its break at 30 and the second focus
    // at 55, so cycle 2's break starts at 55. In the endless year case, 525,600 minutes hold
    // 17,520 whole 30-minute cycles, so cycle 17,521 begins its focus exactly at that minute.
    const RollCase cases[] = {
        {"before the focus ends nothing moves", pomodoro(), 25 * kMin - 1, pomodoro()},
        {"focus ends into the same cycle's break", pomodoro(), 25 * kMin,
         in_phase(pomodoro(), "break", 1, 25 * kMin)},
        {"a break ends into the next cycle's focus", in_phase(pomodoro(), "break", 1, 25 * kMin),
         31 * kMin, in_phase(pomodoro(), "focus", 2, 30 * kMin)},
        {"the last cycle's break ends the session", in_phase(pomodoro(), "break", 2, 55 * kMin),
         60 * kMin, std::nullopt},
        {"several phases pass at once, each from the previous end", pomodoro(), 56 * kMin,
         in_phase(pomodoro(), "break", 2, 55 * kMin)},
        {"without breaks the first focus ends the session", no_break, 25 * kMin, std::nullopt},
        {"a paused phase holds however late", paused, 1000 * kMin, paused},
        {"time spent paused moves the end", pauses_behind, 26 * kMin, pauses_behind},
        {"the next phase starts after the pauses and forgets them", pauses_behind, 27 * kMin,
         in_phase(pomodoro(), "break", 1, 27 * kMin)},
        {"an extended phase ends later", extended, 34 * kMin, extended},
        {"an endless session keeps cycling", open_ended, 10 * 30 * kMin + 26 * kMin,
         in_phase(open_ended, "break", 11, 10 * 30 * kMin + 25 * kMin)},
        {"an endless session a year later lands on the right phase", open_ended,
         int64_t{365} * 24 * 60 * kMin + 3 * kMin,
         in_phase(open_ended, "focus", 365 * 24 * 2 + 1, int64_t{365} * 24 * 60 * kMin)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rolled = domain::roll_forward(c.block, c.now_ms);
        // Presence is compared first, so the dereference below only runs when both sides hold a
        // block.
        ASSERT_EQ(rolled.has_value(), c.expected.has_value());
        if (rolled) {
            EXPECT_EQ(*rolled, *c.expected);
        }
    }
}

// Planned ends for pomodoro(): two cycles of 25 + 5 minutes end at 60 minutes. Four minutes of
// pauses move that to 64. With no breaks and cycles 0, the single focus ends at 25.
TEST(FocusBlockRoll, PlannedEndAndBlocking) {
    FocusBlock open_ended = pomodoro();
    open_ended.cycles = 0;
    FocusBlock no_break = pomodoro();
    no_break.break_seconds = 0;
    no_break.cycles = 0;
    FocusBlock paused_before = pomodoro();
    paused_before.paused_total_ms = 4 * kMin;

    struct Case {
        const char* what;
        FocusBlock block;
        std::optional<int64_t> end;
    } cases[] = {
        {"from the first focus: both cycles with their breaks", pomodoro(), 60 * kMin},
        {"from the last break: its end", in_phase(pomodoro(), "break", 2, 55 * kMin), 60 * kMin},
        {"from the second focus", in_phase(pomodoro(), "focus", 2, 30 * kMin), 60 * kMin},
        {"pauses so far move it", paused_before, 64 * kMin},
        {"breaks without a number of cycles: no end", open_ended, std::nullopt},
        {"no breaks: the focus is the whole session", no_break, 25 * kMin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(domain::planned_end_ms(c.block), c.end);
    }

    // Paused one minute in: blocking still holds, yet phase_end_ms gives none while the pause
    // lasts.
    FocusBlock paused = pomodoro();
    paused.paused_at_ms = kMin;
    EXPECT_TRUE(domain::blocking(pomodoro()));
    EXPECT_TRUE(domain::blocking(paused)) << "a paused focus phase still blocks";
    EXPECT_FALSE(domain::blocking(in_phase(pomodoro(), "break", 1, 25 * kMin)));
    EXPECT_EQ(domain::phase_end_ms(paused), std::nullopt);
    EXPECT_EQ(domain::phase_end_ms(pomodoro()), 25 * kMin);
}

// Each helper takes the database lock only for the length of its own call, so the domain calls
// given db_ afterwards run with no guard held.
class FocusBlockStore : public DbTest {
  protected:
    void store(const FocusBlock& block) {
        auto guard = db_->lock();
        ASSERT_TRUE(domain::write_focus_block(*guard, block).has_value());
    }
    // Writes raw text under the focus-block setting key, bypassing write_focus_block, so malformed
    // values can be stored.
    void store_setting(const std::string& text) {
        auto guard = db_->lock();
        ASSERT_TRUE(db::write_setting(*guard, domain::kSettingFocusBlock, text).has_value());
    }
    // A timed block of `domain` created by the block itself, ending at `until_s`.
    void timed_block(const std::string& domain, int64_t until_s, bool locked) {
        auto guard = db_->lock();
        ASSERT_TRUE(db::add_blocked_website(*guard, domain).has_value());
        auto timers = db::find_block_timers(*guard, domain);
        ASSERT_TRUE(timers && *timers);
        ASSERT_TRUE(db::set_blocked_until(*guard, (*timers)->id, until_s, locked).has_value());
    }
    template <typename T>
    T value(Result<T> result) {
        // gtest builds the streamed message only when the check fails, so error() is read only on
        // an error. On failure a default T is returned so that the test can go on.
        EXPECT_TRUE(result.has_value()) << result.error().display();
        return result ? std::move(*result) : T{};
    }
};

TEST_F(FocusBlockStore, WrittenSessionReadsBackWhole) {
    FocusBlock block = pomodoro();
    block.locked = true;
    block.locked_until_ms = 60 * kMin;
    block.paused_at_ms = 5 * kMin;
    block.paused_total_ms = 1234;
    store(block);
    auto guard = db_->lock();
    // The outer result reports database failures; the inner optional says whether a session is
    // stored.
    auto read = domain::read_focus_block(*guard);
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, block);

    ASSERT_TRUE(domain::forget_focus_block(*guard).has_value());
    auto gone = domain::read_focus_block(*guard);
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->has_value());
}

TEST_F(FocusBlockStore, UnreadableValueIsNoSession) {
    // Four values: text that is not JSON, a JSON array, an object missing most fields, and a
    // complete object whose phase is "nap". Each is expected to read as no session rather than as
    // an error.
    for (const char* text : {"not json", "[]", R"({"profile_id": 1})",
                             R"({"profile_id":1,"focus_seconds":1,"break_seconds":0,"cycles":1,
                                 "phase":"nap","cycle":1,"phase_started_ms":0,
                                 "phase_seconds":1,"paused_total_ms":0})"}) {
        SCOPED_TRACE(text);
        store_setting(text);
        auto now = domain::focus_block_now(db_, 0);
        ASSERT_TRUE(now.has_value());
        EXPECT_FALSE(now->has_value());
    }
}

TEST_F(FocusBlockStore, SitesInForceOnlyDuringFocus) {
    store(pomodoro());
    // At 1 minute the first focus runs; at 26 the first break; at 31 the second focus; at 60 the
    // last break has ended.
    EXPECT_EQ(value(domain::focus_sites_in_force(db_, kMin)), pomodoro().sites);
    EXPECT_TRUE(value(domain::focus_sites_in_force(db_, 26 * kMin)).empty()) << "the break";
    EXPECT_EQ(value(domain::focus_sites_in_force(db_, 31 * kMin)), pomodoro().sites);
    EXPECT_TRUE(value(domain::focus_sites_in_force(db_, 60 * kMin)).empty()) << "ended";
}

TEST_F(FocusBlockStore, LockedSessionLocksItsSitesAndProgramsUntilItsEnd) {
    FocusBlock block = pomodoro();
    block.locked = true;
    block.locked_until_ms = 60 * kMin;
    store(block);
    // The expected lock carries the session's locked_until_ms, its source and the block's name.
    const Lock focus{60 * kMin, LockSource::Focus, "Deep work"};

    EXPECT_EQ(value(domain::site_lock(db_, "news.example", kMin)), focus);
    EXPECT_EQ(value(domain::site_lock(db_, "news.example", 27 * kMin)), focus)
        << "a break lifts the block, not the lock";
    // The lock covers only the block's own sites and the app ids {3, 4}, so an unlisted site and
    // app 5 get none.
    EXPECT_EQ(value(domain::site_lock(db_, "other.example", kMin)), std::nullopt);
    EXPECT_EQ(value(domain::app_lock(db_, 4, kMin)), focus);
    EXPECT_EQ(value(domain::app_lock(db_, 5, kMin)), std::nullopt);
    EXPECT_EQ(value(domain::any_lock(db_, kMin)), focus);

    // At exactly locked_until_ms the lock is already gone, so the end instant itself is not
    // locked.
    EXPECT_EQ(value(domain::site_lock(db_, "news.example", 60 * kMin)), std::nullopt);
    EXPECT_EQ(value(domain::app_lock(db_, 4, 60 * kMin)), std::nullopt);
    EXPECT_EQ(value(domain::any_lock(db_, 60 * kMin)), std::nullopt);
}

TEST_F(FocusBlockStore, UnlockedSessionLocksNothing) {
    FocusBlock block = pomodoro();
    // Only the end is set here, so these checks expect an end without locked to lock nothing.
    block.locked_until_ms = 60 * kMin;  // an end without the promise
    store(block);
    EXPECT_EQ(value(domain::site_lock(db_, "news.example", kMin)), std::nullopt);
    EXPECT_EQ(value(domain::app_lock(db_, 3, kMin)), std::nullopt);
    EXPECT_EQ(value(domain::any_lock(db_, kMin)), std::nullopt);
}

TEST_F(FocusBlockStore, LockedTimedBlockLocksItsSiteUntilItEnds) {
    // Only the first timer is stored as locked. The second, longer one must not appear in
    // site_lock or any_lock.
    timed_block("locked.example", 3600, true);
    timed_block("plain.example", 7200, false);
    const Lock timed{3600 * 1000, LockSource::TimedBlock, "locked.example"};

    EXPECT_EQ(value(domain::site_lock(db_, "locked.example", 0)), timed);
    EXPECT_EQ(value(domain::site_lock(db_, "plain.example", 0)), std::nullopt);
    EXPECT_EQ(value(domain::any_lock(db_, 0)), timed);
    EXPECT_EQ(value(domain::site_lock(db_, "locked.example", 3600 * 1000)), std::nullopt);

    // Moving the block's end without the lock lifts the lock.
    {
        auto guard = db_->lock();
        auto timers = db::find_block_timers(*guard, "locked.example");
        ASSERT_TRUE(timers && *timers);
        // The locked flag is confirmed before the end is moved, so the later none can only come
        // from the set_blocked_until call without a locked argument.
        EXPECT_TRUE((*timers)->locked);
        ASSERT_TRUE(db::set_blocked_until(*guard, (*timers)->id, 3600).has_value());
    }
    EXPECT_EQ(value(domain::site_lock(db_, "locked.example", 0)), std::nullopt);
}

TEST_F(FocusBlockStore, AnyLockAnswersTheOneThatEndsLast) {
    FocusBlock block = pomodoro();
    block.locked = true;
    block.locked_until_ms = 60 * kMin;
    store(block);
    // A 600-second timed lock ends before the focus lock at 60 minutes, so focus still answers.
    // The 7200-second one ends at 7,200,000 ms and takes over.
    timed_block("short.example", 10 * 60, true);
    EXPECT_EQ(value(domain::any_lock(db_, 0)), (Lock{60 * kMin, LockSource::Focus, "Deep work"}));
    timed_block("long.example", 2 * 3600, true);
    EXPECT_EQ(value(domain::any_lock(db_, 0)),
              (Lock{2 * 3600 * 1000, LockSource::TimedBlock, "long.example"}));
}

TEST(LockEndText, TimeTodayElseWeekdayAndTime) {
    ScopedTz tz("XST-2");  // two hours ahead of UTC, no summer time
    // 2024-05-06 is a Monday; 21:00 UTC is 23:00 there.
    const int64_t monday_21_utc = int64_t{1715029200} * 1000;
    // Worked cases from 23:00 local: +75 minutes crosses local midnight into Tuesday 00:15; +4
    // days lands on Friday. 23:00:59 still shows 23:00.
    struct Case {
        const char* what;
        int64_t until_ms;
        int64_t now_ms;
        const char* text;
    } cases[] = {
        {"later today", monday_21_utc + 30 * kMin, monday_21_utc, "23:30"},
        {"seconds do not round up", monday_21_utc + 59 * 1000, monday_21_utc, "23:00"},
        {"past local midnight is another day", monday_21_utc + 75 * kMin, monday_21_utc,
         "Tue 00:15"},
        {"days later", monday_21_utc + 4 * 24 * 60 * kMin, monday_21_utc, "Fri 23:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(domain::lock_end_text(c.until_ms, c.now_ms), c.text);
    }
}

}  // namespace
}  // namespace quorvel::test
