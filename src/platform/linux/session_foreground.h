// The desktop session's window in front: the first foreground source the
// session offers, probed in order at start and again a while after one is
// lost or missing; X11 stays beside a Wayland source for the windows only it
// can tell apart. A source that waits for its extension (GNOME Shell's) stays,
// X11 standing in meanwhile, and takes over at the first sample after it
// answers. Its status names the source in use, or says what is missing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/foreground.h"
#include "platform/foreground_source.h"
#include "platform/linux/env_lookup.h"
#include "platform/linux/foreground_sources.h"
#include "platform/processes.h"

namespace quorvel::platform {

struct SessionForegroundOptions {
    // Probed in this order; the first that starts serves (foreground_sources()
    // in the program; tests give their own). Each is made with `env`.
    std::vector<ForegroundSourceMaker> sources;
    // A session without a serving source is probed again this long after.
    std::chrono::milliseconds reprobe_after{30'000};
    EnvLookup env = process_env;
};

class SessionForeground final : public ForegroundReader, public WindowCloser {
  public:
    explicit SessionForeground(SessionForegroundOptions options);
    ~SessionForeground() override;
    SessionForeground(const SessionForeground&) = delete;
    SessionForeground& operator=(const SessionForeground&) = delete;

    std::optional<ForegroundSample> sample() override;
    ForegroundStatus status() const override;
    void on_change(std::function<void()> changed) override;
    std::optional<uint32_t> close_windows_of(uint32_t pid) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The program's reader: every source this platform has, in order.
std::shared_ptr<SessionForeground> make_session_foreground(EnvLookup env = process_env);

}  // namespace quorvel::platform
