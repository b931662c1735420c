// Timers that stand still until a test moves them: tasks run on the test's
// thread, in deadline order, when it says so.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/timers.h"

namespace quorvel::test {

class ManualTimers final : public Timers {
  public:
    Id schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        std::lock_guard lock(mu_);
        if (refuse) {
            ++refused_;
            return 0;
        }
        Id id = ++next_;
        tasks_[id] = {now_ + delay, std::move(task)};
        order_.push_back(id);
        return id;
    }
    bool reschedule(Id id, std::chrono::milliseconds delay) override {
        std::lock_guard lock(mu_);
        auto it = tasks_.find(id);
        if (it == tasks_.end()) return false;
        it->second.at = now_ + delay;
        return true;
    }
    bool cancel(Id id) override {
        std::lock_guard lock(mu_);
        return tasks_.erase(id) > 0;
    }

    // Moves time on by `by`, running each task that falls due, earliest first
    // (ties in scheduling order), tasks they schedule included.
    void advance(std::chrono::milliseconds by) {
        std::chrono::milliseconds until;
        {
            std::lock_guard lock(mu_);
            until = now_ + by;
        }
        while (auto task = take_due(until)) (*task)();
        std::lock_guard lock(mu_);
        now_ = until;
    }
    // Runs the n-th task ever scheduled (from 0) at once, if it still waits.
    bool run(size_t n) {
        std::function<void()> task;
        {
            std::lock_guard lock(mu_);
            if (n >= order_.size()) return false;
            auto it = tasks_.find(order_[n]);
            if (it == tasks_.end()) return false;
            task = std::move(it->second.task);
            tasks_.erase(it);
        }
        task();
        return true;
    }
    // Runs every waiting task, however far off, earliest first.
    void run_all() {
        while (auto task = take_due(std::chrono::milliseconds::max())) (*task)();
    }
    size_t waiting() const {
        std::lock_guard lock(mu_);
        return tasks_.size();
    }
    size_t scheduled() const {
        std::lock_guard lock(mu_);
        return order_.size();
    }
    // When the n-th task falls due, from now; none when it no longer waits.
    std::optional<std::chrono::milliseconds> due_in(size_t n) const {
        std::lock_guard lock(mu_);
        if (n >= order_.size()) return std::nullopt;
        auto it = tasks_.find(order_[n]);
        if (it == tasks_.end()) return std::nullopt;
        return it->second.at - now_;
    }

    // Drops every waiting task and forgets what was scheduled (the program ended).
    void clear() {
        std::lock_guard lock(mu_);
        tasks_.clear();
        order_.clear();
    }
    size_t refused() const {
        std::lock_guard lock(mu_);
        return refused_;
    }

    // Refuses every schedule, as a stopped service does.
    bool refuse = false;

  private:
    struct Task {
        std::chrono::milliseconds at{0};
        std::function<void()> task;
    };
    std::optional<std::function<void()>> take_due(std::chrono::milliseconds until) {
        std::lock_guard lock(mu_);
        auto best = tasks_.end();
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            if (it->second.at <= until &&
                (best == tasks_.end() || it->second.at < best->second.at)) {
                best = it;
            }
        }
        if (best == tasks_.end()) return std::nullopt;
        if (best->second.at > now_) now_ = best->second.at;
        auto task = std::move(best->second.task);
        tasks_.erase(best);
        return task;
    }

    mutable std::mutex mu_;
    std::chrono::milliseconds now_{0};
    std::map<Id, Task> tasks_;  // by id, so ties fall in scheduling order
    std::vector<Id> order_;
    Id next_ = 0;
    size_t refused_ = 0;
};

}  // namespace quorvel::test
