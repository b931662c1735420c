// The one shape of a background loop: a named thread that runs a tick, then
// waits its period or until stopped. Waits go through a Sleeper so that tests
// run a service's seconds-long waits in milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/result.h"
#include "common/thread_name.h"

namespace quorvel {

// Waits that a stop cuts short. The system one waits the real time; a scaled
// one (tests) waits a fraction of it.
class Sleeper {
  public:
    explicit Sleeper(double scale = 1.0) : scale_(scale) {}
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    // Waits `duration` (times the scale); false when woken by `cancel`.
    bool sleep_for(std::chrono::milliseconds duration);
    // The same, also cut short once `stopped` holds when `wake` is called: a
    // service's own stop ends its wait at once without cancelling the waits
    // of others that share the sleeper. False when cut short.
    bool sleep_for(std::chrono::milliseconds duration, const std::function<bool()>& stopped);
    // Makes every waiter look at its stop condition again.
    void wake();
    // Wakes every waiter; later waits return false at once until `reset`.
    void cancel();
    void reset();
    bool cancelled() const;

  private:
    double scale_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool cancelled_ = false;
};

// The real-time sleeper of the process.
Sleeper& system_sleeper();

// Starts a named thread that runs `body` once and catches and logs whatever
// escapes it. The thread is joinable; false when the system refused it.
Result<std::thread> spawn_named_thread(std::string name, std::function<void()> body);

// Starts an unnamed detached thread for a short wait (a countdown, a timer);
// what escapes `body` is logged to `logger` as "{what} failed: ...". False when
// the system refused the thread.
bool spawn_detached(std::string logger, std::string what, std::function<void()> body);

class PeriodicThread {
  public:
    // `tick` runs first at start, then once per `period`; what it throws is
    // logged and the loop goes on.
    PeriodicThread(std::string name, std::chrono::milliseconds period, std::function<void()> tick);
    ~PeriodicThread();
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;

    // Idempotent: a running loop stays as it is.
    Result<void> start();
    // Idempotent; wakes the loop and joins it.
    void stop();
    bool running() const;
    // Runs the tick now rather than at the end of the period; a wake during a
    // tick runs one more right after it. The period then starts again.
    void wake();

  private:
    void loop();

    std::string name_;
    std::chrono::milliseconds period_;
    std::function<void()> tick_;
    Sleeper sleeper_;
    std::atomic<bool> woken_{false};
    mutable std::mutex mu_;
    std::thread thread_;
};

}  // namespace quorvel
