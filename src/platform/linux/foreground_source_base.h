// What every foreground source shares, in one place: its state (and while it
// waits, what the user is told), the latest reading under a lock, the change
// callback, start and stop once each and in order, and the thread it follows
// its display server on, named after it: a thread of its own that polls a stop
// descriptor, or a GLib loop for a source that follows the session bus. A
// source keeps only what is its own: how it connects, reads its events and
// turns them into readings.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/unique_fd.h"
#include "platform/foreground_source.h"
#include "platform/linux/bus_thread.h"

namespace quorvel::platform {

class ForegroundSourceBase : public ForegroundSource {
  public:
    ForegroundSourceBase(const ForegroundSourceBase&) = delete;
    ForegroundSourceBase& operator=(const ForegroundSourceBase&) = delete;

    SourceProblem start(std::function<void()> changed) final;
    void stop() final;
    SourceState state() const final;
    std::optional<ForegroundSample> current() final;
    bool front_is_unreadable() const final;

  protected:
    // Where the source hears its display server.
    enum class FollowOn {
        OwnThread,  // follow(), on a thread started once open() served
        BusThread,  // callbacks on bus(), which runs from before open() to after close()
    };
    explicit ForegroundSourceBase(FollowOn on) : on_(on) {}
    // A subclass's destructor calls stop(), which calls back into it.
    ~ForegroundSourceBase() override = default;

    // Connects, subscribes and publishes the first reading, all before it
    // returns (that reading is not announced: the caller reads it once start
    // returns). None when it serves, or waits after set_waiting(); anything
    // else start hands back once close() undid what was done.
    virtual SourceProblem open() = 0;
    // OwnThread: follows until stop_fd() is readable (then returns) or the
    // connection breaks (then lose() and return). What escapes is logged and
    // loses the source.
    virtual void follow() {}
    // Undoes open(), also one that stopped halfway. The own thread has ended;
    // the bus thread still runs.
    virtual void close() {}

    // The GLib loop of a BusThread source, from before open() to after close().
    BusThread& bus() { return *bus_; }
    // Readable once stop() wants follow() to end.
    int stop_fd() const { return stop_fd_.get(); }
    // Held by a call from another thread that uses what open() made (closing
    // windows): open() and close() never run meanwhile.
    std::unique_lock<std::mutex> hold_open() { return std::unique_lock(open_mu_); }

    // Keeps `front` as the latest reading and tells the owner; `unreadable`:
    // the window in front is one this source cannot tell apart.
    void publish(std::optional<ForegroundSample> front, bool unreadable = false);
    // Waiting for a part of the desktop, with what the user is told; and back.
    void set_waiting(std::string message);
    void set_serving();
    // The connection broke: Lost, the reading forgotten, `why` logged, the
    // owner told; once. Nothing while stopping.
    void lose(std::string_view why);
    bool lost() const;

  private:
    void run_follow();
    void tell() const;

    const FollowOn on_;
    std::function<void()> changed_;
    // start and stop, one at a time.
    std::mutex life_mu_;
    std::mutex open_mu_;
    bool running_ = false;
    std::unique_ptr<BusThread> bus_;
    UniqueFd stop_fd_;
    std::thread thread_;
    // Readings are told only once start has returned serving.
    std::atomic<bool> announced_{false};
    std::atomic<bool> stopping_{false};

    mutable std::mutex mu_;  // the state and the reading
    SourceState state_;
    std::optional<ForegroundSample> front_;
    bool unreadable_ = false;
};

}  // namespace quorvel::platform
