// The real process list while processes come and go under it.
#include "platform/processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

// A child that exits at once and stays a zombie until it is reaped. vfork,
// since the child does nothing but exit: no copy of this test process is made.
pid_t start_zombie() {
    pid_t pid = ::vfork();
    if (pid == 0) ::_exit(0);
    return pid;
}

TEST(ProcessTable, ListingAndWatchingWhileThousandsOfChildrenComeAndGoNeverThrows) {
    constexpr int kRounds = 40;
    constexpr size_t kBatch = 100;
    auto table = make_process_table();
    // The batch's children, as the watcher sees them; 0 for none yet.
    std::array<std::atomic<uint32_t>, kBatch> batch{};
    std::mutex thrown_mutex;
    std::vector<std::string> thrown;
    std::atomic<int> listings{0};
    auto guarded = [&](std::function<void()> step) {
        return [&, step](std::stop_token stop) {
            try {
                while (!stop.stop_requested()) step();
            } catch (const std::exception& e) {
                std::lock_guard lock(thrown_mutex);
                thrown.push_back(e.what());
            }
        };
    };
    // Each stops and is joined however the test leaves.
    std::jthread lister(guarded([&] {
        table->snapshot();
        listings.fetch_add(1);
    }));
    // As the closer does while a process it asked to close is leaving.
    std::jthread watcher(guarded([&] {
        for (const auto& pid : batch) {
            if (uint32_t p = pid.load(); p != 0) table->is_present(p);
        }
    }));

    // Children are left as zombies, then reaped in a burst: their /proc files
    // stay listed and openable until the burst, so many a file opened by the
    // lister or the watcher loses its process before it is read.
    for (int round = 0; round < kRounds; ++round) {
        std::array<pid_t, kBatch> children{};
        for (size_t i = 0; i < kBatch; ++i) {
            pid_t pid = start_zombie();
            ASSERT_GT(pid, 0);
            children[i] = pid;
            batch[i] = static_cast<uint32_t>(pid);
        }
        for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
        // A reaped child is gone, whatever its files said a moment before.
        EXPECT_FALSE(table->is_present(static_cast<uint32_t>(children.back())));
    }
    lister.request_stop();
    watcher.request_stop();
    lister.join();
    watcher.join();
    EXPECT_EQ(thrown, std::vector<std::string>{});
    EXPECT_GT(listings.load(), 0);
}

}  // namespace
}  // namespace quorvel::platform
