// The one timer thread of the program, with real time in milliseconds.
#include "common/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using std::chrono::milliseconds;

// Tasks made by note run on the timer thread and append their label under mu_, while the test
// thread reads a copy through ran(). ran_count polls with wait_for until at least n labels have
// run.
class TimerServiceTest : public testing::Test {
  protected:
    std::function<void()> note(std::string what) {
        return [this, what = std::move(what)] {
            std::lock_guard lock(mu_);
            ran_.push_back(what);
        };
    }
    std::vector<std::string> ran() {
        std::lock_guard lock(mu_);
        return ran_;
    }
    bool ran_count(size_t n) {
        return test::wait_for([&] { return ran().size() >= n; });
    }

    TimerService timers_;
    std::mutex mu_;
    std::vector<std::string> ran_;
};

// The four tasks are scheduled before start() and run only after it. The two with the same 20 ms
// delay run in the order they were scheduled.
TEST_F(TimerServiceTest, RunsTasksInDeadlineOrderAndWaitsForTheStart) {
    // Scheduled before the start: they wait for it.
    timers_.schedule(milliseconds(60), note("third"));
    timers_.schedule(milliseconds(20), note("first"));
    timers_.schedule(milliseconds(40), note("second"));
    timers_.schedule(milliseconds(20), note("first, again"));  // ties keep their order
    ASSERT_TRUE(timers_.start().has_value());
    ASSERT_TRUE(ran_count(4));
    EXPECT_EQ(ran(), (std::vector<std::string>{"first", "first, again", "second", "third"}));
    EXPECT_EQ(timers_.waiting(), 0u);
}

// reschedule and cancel answer true only for a task that is still waiting. Here the hour-long task
// moved to 20 ms runs before the 10 ms one moved to 80 ms, and the second cancel finds nothing.
TEST_F(TimerServiceTest, MovesAndCancelsWaitingTasksOnly) {
    ASSERT_TRUE(timers_.start().has_value());
    auto late = timers_.schedule(std::chrono::hours(1), note("moved earlier"));
    auto early = timers_.schedule(milliseconds(10), note("moved later"));
    auto dropped = timers_.schedule(milliseconds(10), note("cancelled"));
    EXPECT_TRUE(timers_.reschedule(late, milliseconds(20)));
    EXPECT_TRUE(timers_.reschedule(early, milliseconds(80)));
    EXPECT_TRUE(timers_.cancel(dropped));
    EXPECT_FALSE(timers_.cancel(dropped));
    ASSERT_TRUE(ran_count(2));
    EXPECT_EQ(ran(), (std::vector<std::string>{"moved earlier", "moved later"}));
    // A task that ran can be neither moved nor cancelled.
    EXPECT_FALSE(timers_.reschedule(late, milliseconds(1)));
    EXPECT_FALSE(timers_.cancel(early));
}

TEST_F(TimerServiceTest, ATaskMayScheduleAnotherAndAFailingOneStopsNothing) {
    test::LogCapture logs;
    ASSERT_TRUE(timers_.start().has_value());
    // The throw is caught and logged with its message, and the thread goes on to the later tasks.
    timers_.schedule(milliseconds(5), [] { throw std::runtime_error("boom"); });
    timers_.schedule(milliseconds(10), [this] {
        note("outer")();
        // Scheduling from inside a task, on the timer thread itself, is accepted.
        timers_.schedule(milliseconds(5), note("inner"));
    });
    ASSERT_TRUE(ran_count(2));
    EXPECT_EQ(ran(), (std::vector<std::string>{"outer", "inner"}));
    EXPECT_TRUE(logs.contains("error a timed task failed: boom"));
}

TEST_F(TimerServiceTest, StoppingDropsWhatWaitsAndRefusesWhatComes) {
    ASSERT_TRUE(timers_.start().has_value());
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    // The task owns the only reference to held, so watch expiring shows that stop() destroyed the
    // waiting task without running it.
    timers_.schedule(std::chrono::hours(1), [held = std::move(held)] {});
    timers_.stop();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(timers_.waiting(), 0u);
    // A refused schedule answers 0 instead of a task id.
    EXPECT_EQ(timers_.schedule(milliseconds(0), note("after the stop")), 0u);
    EXPECT_TRUE(timers_.start().has_value());  // a stopped service stays stopped
    EXPECT_EQ(timers_.schedule(milliseconds(0), note("after a restart")), 0u);
    EXPECT_TRUE(ran().empty());
}

TEST_F(TimerServiceTest, ManyTimedTasksShareOneThread) {
    ASSERT_TRUE(timers_.start().has_value());
    std::atomic<int> done{0};
    std::mutex ids_mu;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 1000; ++i) {
        // Delays run from 0 to 49 ms, and each task records the id of the thread it ran on.
        timers_.schedule(milliseconds(i % 50), [&] {
            std::lock_guard lock(ids_mu);
            threads.push_back(std::this_thread::get_id());
            ++done;
        });
    }
    ASSERT_TRUE(test::wait_for([&] { return done.load() == 1000; }));
    std::lock_guard lock(ids_mu);
    for (const auto& id : threads) EXPECT_EQ(id, threads.front());
}

}  // namespace
}  // namespace quorvel
