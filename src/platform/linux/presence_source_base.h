// What every presence source shares, in one place: start and stop once each
// and in order, serving or lost (lost told once, and never while stopping),
// the change callback held back until start has returned serving, and the
// thread it follows its peer on, named after it: a thread of its own that
// polls a stop descriptor, or a GLib loop for a source that follows a bus. A
// source keeps only what is its own: how it connects, follows its peer and
// what it says of the user.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/unique_fd.h"
#include "platform/linux/bus_thread.h"
#include "platform/presence.h"

namespace quorvel::platform {

class PresenceSourceBase : public PresenceSource {
  public:
    PresenceSourceBase(const PresenceSourceBase&) = delete;
    PresenceSourceBase& operator=(const PresenceSourceBase&) = delete;

    SourceProblem start(std::chrono::milliseconds away_after, std::function<void()> changed) final;
    void stop() final;
    // NotOffered before start and after stop.
    SourceProblem problem() const final { return problem_.load(); }

  protected:
    // Where the source hears its peer.
    enum class FollowOn {
        OwnThread,  // follow(), on a thread started once open() served
        BusThread,  // callbacks on bus(), which runs from before open() to after close()
    };
    explicit PresenceSourceBase(FollowOn on) : on_(on) {}
    // A subclass's destructor calls stop(), which calls back into it.
    ~PresenceSourceBase() override = default;

    // Connects, subscribes and reads the first state, all before it returns
    // (that state is not told: the caller reads it once start returns). None
    // when it serves; anything else start hands back once close() undid what
    // was done. A loss meanwhile makes the start NotOffered.
    virtual SourceProblem open(std::chrono::milliseconds away_after) = 0;
    // OwnThread: follows until stop_fd() is readable (then returns) or the
    // connection breaks (then lose() and return). What escapes is logged and
    // loses the source.
    virtual void follow() {}
    // Undoes open(), also one that stopped halfway. The own thread has ended;
    // the bus thread still runs.
    virtual void close() {}
    // Lost: says nothing of the user any more. On the thread that lost it.
    virtual void forget() = 0;

    // The GLib loop of a BusThread source, from before open() to after close().
    BusThread& bus() { return *bus_; }
    // Readable once stop() wants follow() to end.
    int stop_fd() const { return stop_fd_.get(); }
    bool stopping() const { return stopping_; }

    // The connection or the peer is gone: Lost, `why` logged, forget(), the
    // owner told; once. Nothing while stopping.
    void lose(std::string_view why);
    // Tells the owner that absence() or idle_inhibited() may have changed;
    // nothing until start has returned serving, nor once stop began.
    void notify() const;

  private:
    void run_follow();

    const FollowOn on_;
    std::function<void()> changed_;
    // start and stop, one at a time.
    std::mutex life_mu_;
    bool running_ = false;
    std::unique_ptr<BusThread> bus_;
    UniqueFd stop_fd_;
    std::thread thread_;
    std::atomic<bool> announced_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<SourceProblem> problem_{SourceProblem::NotOffered};
};

}  // namespace quorvel::platform
