/*
 * Sleeper is a condition variable whose waits end on timeout, on cancel(), or on a caller's stop
 * test rechecked at wake(), with every duration multiplied by its scale. PeriodicThread runs its
 * tick on a thread from spawn_named_thread and sleeps in its own Sleeper between ticks. wake()
 * sets a flag that the wait tests, stop() cancels that Sleeper and joins, and start() resets it so
 * that a loop started after a stop is not cancelled at once.
 */
#include "common/periodic_thread.h"

#include <system_error>

#include "common/log.h"

namespace quorvel {

bool Sleeper::sleep_for(std::chrono::milliseconds duration) {
    // The scaled product is truncated to microseconds: with scale 0.001 a 1500 ms wait lasts 1500
    // µs.
    auto scaled = std::chrono::duration_cast<std::chrono::microseconds>(duration * scale_);
    std::unique_lock lock(mu_);
    // wait_for with a predicate returns the predicate's last value, so true there means cut short
    // and the result is inverted.
    return !cv_.wait_for(lock, scaled, [this] { return cancelled_; });
}

bool Sleeper::sleep_for(std::chrono::milliseconds duration, const std::function<bool()>& stopped) {
    auto scaled = std::chrono::duration_cast<std::chrono::microseconds>(duration * scale_);
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, scaled, [&] { return cancelled_ || stopped(); });
}

void Sleeper::wake() {
    // Taken so that a waiter between its check and its wait is not missed.
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
}

void Sleeper::cancel() {
    {
        std::lock_guard lock(mu_);
        cancelled_ = true;
    }
    cv_.notify_all();
}

void Sleeper::reset() {
    std::lock_guard lock(mu_);
    cancelled_ = false;
}

bool Sleeper::cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
}

Sleeper& system_sleeper() {
    static Sleeper sleeper;
    return sleeper;
}

Result<std::thread> spawn_named_thread(std::string name, std::function<void()> body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)] {
            name_this_thread(name);
            try {
                body();
            } catch (const std::exception& e) {
                log::get("app")->error("thread {} failed: {}", name, e.what());
            } catch (...) {
                log::get("app")->error("thread {} failed", name);
            }
        });
    } catch (const std::system_error& e) {
        // std::thread's constructor throws system_error when no thread can be started; the body
        // has not run then.
        return AppError::internal(e.what());
    }
}

bool spawn_detached(std::string logger, std::string what, std::function<void()> body) {
    try {
        std::thread([logger = std::move(logger), what = std::move(what), body = std::move(body)] {
            try {
                body();
            } catch (const std::exception& e) {
                log::get(logger)->error("{} failed: {}", what, e.what());
            } catch (...) {
                log::get(logger)->error("{} failed", what);
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

PeriodicThread::PeriodicThread(std::string name, std::chrono::milliseconds period,
                               std::function<void()> tick)
    : name_(std::move(name)), period_(period), tick_(std::move(tick)) {}

PeriodicThread::~PeriodicThread() {
    stop();
}

Result<void> PeriodicThread::start() {
    std::lock_guard lock(mu_);
    if (thread_.joinable()) return {};
    sleeper_.reset();
    // On failure QV_TRY returns the error and leaves thread_ empty, so running() stays false.
    QV_TRY(thread_, spawn_named_thread(name_, [this] { loop(); }));
    return {};
}

void PeriodicThread::stop() {
    std::thread finished;
    {
        std::lock_guard lock(mu_);
        if (!thread_.joinable()) return;
        sleeper_.cancel();
        // The thread is joined after the lock is released, so a tick that calls running() during
        // the join does not wait on mu_ forever.
        finished = std::move(thread_);
    }
    finished.join();
}

bool PeriodicThread::running() const {
    std::lock_guard lock(mu_);
    return thread_.joinable();
}

void PeriodicThread::wake() {
    // Set before waking, so the wait's predicate sees it; set during a tick, it makes the next
    // wait end at once.
    woken_ = true;
    sleeper_.wake();
}

void PeriodicThread::loop() {
    do {
        // Cleared before the tick: a wake from here on is seen by the wait below.
        woken_ = false;
        try {
            tick_();
        } catch (const std::exception& e) {
            log::get("app")->error("{}: tick failed: {}", name_, e.what());
        } catch (...) {
            log::get("app")->error("{}: tick failed", name_);
        }
    } while (sleeper_.sleep_for(period_, [this] { return woken_.load(); }) ||
             !sleeper_.cancelled());
}

}  // namespace quorvel
