// The refusal log's throttle: one line per kind an interval, counting the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/block_page_server/log_throttle.h"

namespace quorvel::services {
namespace {

using namespace std::chrono_literals;

TEST(LogThrottle, LogsAKindOnceAnIntervalAndCountsWhatItHeldBack) {
    struct Step {
        std::chrono::milliseconds at;
        const char* kind;
        const char* message;
        std::optional<std::string> line;  // none: held back
    };
    const Step steps[] = {
        {0ms, "connection not allowed", "refused /api/info from uid 7",
         "refused /api/info from uid 7"},
        {0ms, "connection not allowed", "refused /api/info from uid 7", std::nullopt},
        // Another kind has its own interval.
        {1ms, "origin not allowed", "rejected an unblock request from origin \"a\"",
         "rejected an unblock request from origin \"a\""},
        // The kind, not the message, decides: a new uid is no new kind.
        {2s, "connection not allowed", "refused /api/events from uid 8", std::nullopt},
        {59'999ms, "connection not allowed", "refused /api/info from uid 7", std::nullopt},
        {60s, "connection not allowed", "refused /api/blocklist from uid 9",
         "refused /api/blocklist from uid 9 (and 3 more like it since this was last logged)"},
        {61s, "origin not allowed", "rejected an unblock request from origin \"b\"",
         "rejected an unblock request from origin \"b\""},
        {61s, "connection not allowed", "refused /api/info from uid 7", std::nullopt},
        // Long after, the count is still the one since the last line.
        {3600s, "connection not allowed", "refused /api/info from uid 7",
         "refused /api/info from uid 7 (and 1 more like it since this was last logged)"},
        {3700s, "connection not allowed", "refused /api/info from uid 7",
         "refused /api/info from uid 7"},
    };
    LogThrottle throttle(1min);
    const LogThrottle::TimePoint start{};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.at.count() << " ms: " << step.kind);
        EXPECT_EQ(throttle.line(step.kind, step.message, start + step.at), step.line);
    }
}

TEST(LogThrottle, WithoutAnIntervalEveryLineGoesOut) {
    LogThrottle throttle(0ms);
    const LogThrottle::TimePoint now{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(throttle.line("wrong key", "refused /api/blocklist with a wrong key", now),
                  "refused /api/blocklist with a wrong key");
    }
}

TEST(LogThrottle, CountsEveryLineHeldBackFromManyThreads) {
    LogThrottle throttle(1min);
    const LogThrottle::TimePoint start{};
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    std::vector<int> logged(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (throttle.line("key required", "refused", start)) ++logged[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int total = 0;
    for (int n : logged) total += n;
    EXPECT_EQ(total, 1);
    EXPECT_EQ(throttle.line("key required", "refused", start + 1min),
              "refused (and " + std::to_string(kThreads * kEach - 1) +
                  " more like it since this was last logged)");
}

}  // namespace
}  // namespace quorvel::services
