// Waits for a condition another thread makes true, with a bound.
#pragma once

#include <chrono>
#include <thread>

namespace quorvel::test {

// Polls `predicate` every few milliseconds until it holds or `timeout`
// passes; answers its last value.
template <typename Predicate>
bool wait_for(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace quorvel::test
