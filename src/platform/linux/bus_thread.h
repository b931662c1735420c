// A thread of its own turning a GLib main loop, for a source that follows the
// session bus: signals and method calls on its connection are dispatched
// there, never on the window's loop, and never block it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/linux/session_bus.h"

namespace quorvel::platform {

class BusThread {
  public:
    // `name`: the thread's name as the system's tools show it; empty: unnamed.
    explicit BusThread(std::string name = {});
    ~BusThread();  // stops the loop and joins
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // The loop's context: make it the thread-default while subscribing (see
    // connect) so that callbacks land on this thread.
    GMainContext* context() const { return context_; }

    // Connects to the session bus with this thread's context as the default,
    // so the connection's signal subscriptions and exported objects made
    // inside `run` dispatch here. Null when there is no session bus.
    BusConnection connect();

    // Runs `work` on the loop's thread and waits for it.
    void run(const std::function<void()>& work);

    // Stops the loop and joins; later run() calls do nothing.
    void stop();

  private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace quorvel::platform
