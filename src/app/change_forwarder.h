// Forwards the database's change notices to the page as one event per burst:
// kinds published within a short window go out together, so a command that
// writes several tables, or a run of writes, costs the page one read. The
// events are numbered 1, 2, 3...: a page that finds a number missing knows it
// missed news.
#pragma once

#include <chrono>
#include <memory>

#include "common/timers.h"
#include "db/changes.h"
#include "services/service.h"

namespace quorvel::app {

class ChangeForwarder {
  public:
    // Long enough to gather one command's writes, short enough that the open
    // page shows a change well within a second.
    static constexpr std::chrono::milliseconds kWindow{150};

    ChangeForwarder(Timers& timers, services::EventSink emit,
                    std::chrono::milliseconds window = kWindow);
    ~ChangeForwarder() { stop(); }
    ChangeForwarder(const ChangeForwarder&) = delete;
    ChangeForwarder& operator=(const ChangeForwarder&) = delete;

    // Adds `changes` to the next event, which goes out one window after the
    // first kind of it arrived. Any thread.
    void add(db::Changes changes);

    // Drops what waits; once it returns nothing is sent, not even by a send
    // that was under way. Must not be called from the event sink.
    void stop();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace quorvel::app
