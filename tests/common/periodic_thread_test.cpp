#include "common/periodic_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/log_capture.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(PeriodicThreadTest, TicksUntilStoppedAndStartAndStopAreIdempotent) {
    std::atomic<int> ticks{0};
    PeriodicThread loop("test-loop", 1ms, [&] { ++ticks; });
    EXPECT_FALSE(loop.running());
    loop.stop();  // stopping what never ran does nothing
    ASSERT_TRUE(loop.start().has_value());
    ASSERT_TRUE(loop.start().has_value());  // still the one loop
    EXPECT_TRUE(loop.running());
    ASSERT_TRUE(test::wait_for([&] { return ticks.load() >= 3; }));
    loop.stop();
    loop.stop();
    EXPECT_FALSE(loop.running());
    int after = ticks.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), after);

    // A stopped loop starts again.
    ASSERT_TRUE(loop.start().has_value());
    ASSERT_TRUE(test::wait_for([&] { return ticks.load() > after; }));
}

TEST(PeriodicThreadTest, StopDoesNotWaitOutALongPeriod) {
    std::atomic<int> ticks{0};
    PeriodicThread loop("test-long", 1h, [&] { ++ticks; });
    ASSERT_TRUE(loop.start().has_value());
    ASSERT_TRUE(test::wait_for([&] { return ticks.load() == 1; }));
    loop.stop();  // returns only because the wait was cut short
    EXPECT_EQ(ticks.load(), 1);
}

// With an hour's period every tick after the first comes from a wake; one
// that lands while a tick runs is not lost (that tick may have read too early).
TEST(PeriodicThreadTest, AWakeRunsTheTickAtOnceAndOneDuringATickRunsAnother) {
    std::atomic<int> ticks{0};
    PeriodicThread* self = nullptr;
    PeriodicThread loop("test-wake", 1h, [&] {
        if (++ticks == 2) self->wake();
    });
    self = &loop;
    loop.wake();  // before start: nothing runs, nothing breaks
    ASSERT_TRUE(loop.start().has_value());
    ASSERT_TRUE(test::wait_for([&] { return ticks.load() == 1; }));
    loop.wake();
    ASSERT_TRUE(test::wait_for([&] { return ticks.load() == 3; }))
        << "the wake during the second tick was lost";
    loop.stop();  // an hour's wait, still cut short
    EXPECT_FALSE(loop.running());
}

TEST(PeriodicThreadTest, AFailingTickIsLoggedAndTheLoopGoesOn) {
    test::LogCapture logs;
    std::atomic<int> ticks{0};
    PeriodicThread loop("test-throws", 1ms, [&] {
        if (++ticks == 1) throw std::runtime_error("boom");
    });
    ASSERT_TRUE(loop.start().has_value());
    ASSERT_TRUE(test::wait_for([&] { return ticks.load() >= 3; }));
    loop.stop();
    EXPECT_TRUE(logs.contains("test-throws: tick failed: boom"));
}

TEST(SleeperTest, ScaledWaitsAreShortAndCancelWakesEveryWaiter) {
    Sleeper fast(0.001);
    auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(fast.sleep_for(10s));  // 10 ms at this scale
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);

    Sleeper sleeper;
    std::atomic<int> woken{0};
    std::thread a([&] { woken += sleeper.sleep_for(1h) ? 0 : 1; });
    std::thread b([&] { woken += sleeper.sleep_for(1h) ? 0 : 1; });
    std::this_thread::sleep_for(10ms);
    sleeper.cancel();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_FALSE(sleeper.sleep_for(1h));  // cancelled until reset
    sleeper.reset();
    EXPECT_TRUE(sleeper.sleep_for(1ms));
}

}  // namespace
}  // namespace quorvel
