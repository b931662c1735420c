#include "app/services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;

class NamedService : public plugins::Service {
  public:
    NamedService(std::string name, std::vector<std::string>& log) : name_(name), log_(log) {}
    std::string_view name() const override { return name_; }
    Result<void> start() override {
        if (refuse) return AppError::internal("cannot start " + name_);
        log_.push_back("start " + name_);
        return {};
    }
    void stop() override { log_.push_back("stop " + name_); }
    bool refuse = false;

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(ServicesTest, StopsWhatStartedInReverseOnceAndSkipsWhatFailed) {
    std::vector<std::string> log;
    NamedService monitor("monitor", log), reader("reader", log), server("server", log);
    server.refuse = true;
    {
        Services services;
        ASSERT_TRUE(services.start(monitor).has_value());
        ASSERT_TRUE(services.start(reader).has_value());
        ASSERT_TRUE(services.start(reader).has_value());  // remembered once
        auto refused = services.start(server);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "cannot start server");
        services.stop_all();
        services.stop_all();
    }  // the destructor finds nothing left to stop
    EXPECT_THAT(log, ElementsAre("start monitor", "start reader", "start reader", "stop reader",
                                 "stop monitor"));
}

TEST(ServicesTest, PendingHardKillsCancelRaisesTheFlagOnce) {
    Services services;
    auto flag = services.pending_hard_kills.insert(7);
    EXPECT_TRUE(services.pending_hard_kills.contains(7));
    EXPECT_FALSE(services.pending_hard_kills.cancel(8));
    EXPECT_TRUE(services.pending_hard_kills.cancel(7));
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(services.pending_hard_kills.cancel(7));

    // A countdown that ends removes only its own entry, not a newer one.
    auto old_flag = services.pending_hard_kills.insert(9);
    auto new_flag = services.pending_hard_kills.insert(9);
    services.pending_hard_kills.remove(9, old_flag);
    EXPECT_TRUE(services.pending_hard_kills.contains(9));
    services.pending_hard_kills.remove(9, new_flag);
    EXPECT_FALSE(services.pending_hard_kills.contains(9));
}

TEST(ServicesTest, StoppingEndsTheTimersSoNoTaskOutlivesTheProgram) {
    // A timed unblock's task waits an hour; the end of the program must not
    // wait for it, nor leave it to run on freed state.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        Services services;
        ASSERT_TRUE(services.timers.start().has_value());
        EXPECT_NE(services.timers.schedule(std::chrono::hours(1),
                                           [held = std::move(held), &ran] { ran = true; }),
                  0u);
        services.stop_all();
        EXPECT_TRUE(watch.expired()) << "the task and what it holds are gone";
        EXPECT_EQ(services.timers.schedule(std::chrono::milliseconds(0), [&ran] { ran = true; }),
                  0u);
    }
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorvel::app
