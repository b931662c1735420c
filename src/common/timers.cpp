/*
 * Runs delayed tasks on one thread. tasks_ maps each id to its deadline and task, and queue_
 * orders the same (deadline, id) pairs. Every change keeps the two in step under mu_ and notifies
 * cv_, so loop() rechecks the earliest deadline. Ids only grow, so equal deadlines run in
 * scheduling order.
 */
#include "common/timers.h"

#include <exception>

#include "common/log.h"
#include "common/periodic_thread.h"

namespace quorvel {

TimerService::~TimerService() {
    stop();
}

Result<void> TimerService::start() {
    std::lock_guard lock(mu_);
    // A second start, or a start after stop, does nothing.
    if (thread_.joinable() || stopped_) return {};
    QV_TRY(thread_, spawn_named_thread("quorvel-timers", [this] { loop(); }));
    return {};
}

void TimerService::stop() {
    std::thread thread;
    // Dropped without the lock: a task may hold the last reference to what
    // schedules, whose end may cancel its own tasks.
    decltype(tasks_) dropped;
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
        queue_.clear();
        dropped.swap(tasks_);
        thread = std::move(thread_);
    }
    cv_.notify_all();
    // When stop() is called from a task on the timer thread, that thread cannot join itself. It is
    // detached instead, and its loop ends on stopped_.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    if (thread.joinable()) thread.detach();
}

Timers::Id TimerService::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    Id id = 0;
    {
        std::lock_guard lock(mu_);
        if (stopped_) return 0;
        id = ++next_id_;
        Deadline at = std::chrono::steady_clock::now() + delay;
        queue_.emplace(at, id);
        tasks_.emplace(id, std::make_pair(at, std::move(task)));
    }
    cv_.notify_all();
    return id;
}

bool TimerService::reschedule(Id id, std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(mu_);
        auto it = tasks_.find(id);
        if (it == tasks_.end()) return false;
        // The set is keyed by deadline, so the old deadline stored in tasks_ is needed to find the
        // entry.
        queue_.erase({it->second.first, id});
        it->second.first = std::chrono::steady_clock::now() + delay;
        queue_.emplace(it->second.first, id);
    }
    cv_.notify_all();
    return true;
}

bool TimerService::cancel(Id id) {
    std::function<void()> dropped;
    {
        std::lock_guard lock(mu_);
        auto it = tasks_.find(id);
        if (it == tasks_.end()) return false;
        queue_.erase({it->second.first, id});
        // The task is moved out so that it and its captures are destroyed after the lock is
        // released.
        dropped = std::move(it->second.second);
        tasks_.erase(it);
    }
    return true;
}

size_t TimerService::waiting() const {
    std::lock_guard lock(mu_);
    return tasks_.size();
}

void TimerService::loop() {
    std::unique_lock lock(mu_);
    while (!stopped_) {
        if (queue_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto [at, id] = *queue_.begin();
        if (std::chrono::steady_clock::now() < at) {
            cv_.wait_until(lock, at);
            continue;
        }
        queue_.erase(queue_.begin());
        // The task is extracted before it runs, so cancel and reschedule of the running task find
        // nothing and return false.
        auto node = tasks_.extract(id);
        lock.unlock();
        try {
            node.mapped().second();
        } catch (const std::exception& e) {
            log::get("timers")->error("a timed task failed: {}", e.what());
        } catch (...) {
            log::get("timers")->error("a timed task failed");
        }
        // What the task held goes before the lock is taken again.
        node = {};
        lock.lock();
    }
}

}  // namespace quorvel
