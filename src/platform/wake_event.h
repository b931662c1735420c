// A wake-up another thread can wait on beside sockets: a descriptor that is
// readable from a signal() until the next clear().
#pragma once

#include <chrono>

#include "common/unique_fd.h"

namespace quorvel::platform {

class WakeEvent {
  public:
    // Not valid() when the system gave no descriptor.
    WakeEvent();

    bool valid() const { return fd_.valid(); }
    // Readable while signalled; -1 when not valid.
    int fd() const { return fd_.get(); }
    // Any thread; stays signalled (waking every waiter) until cleared.
    void signal();
    // Back to quiet; quiet already is fine.
    void clear();
    // Waits up to `timeout` for a signal: false when none came in time, or a
    // signal of the system's cut the wait short.
    bool wait(std::chrono::milliseconds timeout);

  private:
    UniqueFd fd_;
};

}  // namespace quorvel::platform
