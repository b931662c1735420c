// Timed work without a thread per wait: one thread runs short tasks at their
// deadlines (timed blocks, temporary unblocks, hard-block countdowns), so
// threads do not grow with requests. Injected like the clock; tests move a
// manual one by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "common/result.h"

namespace quorvel {

class Timers {
  public:
    using Id = uint64_t;
    virtual ~Timers() = default;
    // Runs `task` once `delay` has passed; 0 when it was refused (stopped).
    virtual Id schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Moves a waiting task to `delay` from now; false when it already ran, is
    // running or was cancelled.
    virtual bool reschedule(Id id, std::chrono::milliseconds delay) = 0;
    // Drops a waiting task; false when it already ran, is running or was cancelled.
    virtual bool cancel(Id id) = 0;
};

// The real one: a thread named "quorvel-timers", tasks run one at a time in
// deadline order (ties in scheduling order); what a task throws is logged.
class TimerService final : public Timers {
  public:
    TimerService() = default;
    ~TimerService() override;
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Tasks scheduled before the start wait for it.
    Result<void> start();
    // Drops every waiting task and joins the thread once a running task ends;
    // later schedules are refused.
    void stop();

    Id schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    bool reschedule(Id id, std::chrono::milliseconds delay) override;
    bool cancel(Id id) override;
    size_t waiting() const;

  private:
    using Deadline = std::chrono::steady_clock::time_point;
    void loop();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::set<std::pair<Deadline, Id>> queue_;
    std::map<Id, std::pair<Deadline, std::function<void()>>> tasks_;
    Id next_id_ = 0;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace quorvel
