// One way of seeing the window in front: the X server, or a Wayland
// compositor's own interface (sway's socket, a KWin script, a GNOME Shell
// extension, the wlroots toplevel list). Each source is told of changes by its
// display server and keeps the latest reading, so asking it costs no round
// trip; the session's reader picks the first source the desktop offers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foreground.h"

namespace quorvel::platform {

// What a source tells when it cannot serve: the session does not offer it, or
// it offers it but not yet (a part of the desktop it needs is missing).
enum class SourceProblem {
    None,
    NotOffered,  // this session has no such interface: try the next source
    Waiting,     // it follows the session but waits for a part of it; its message says which
    Lost,        // it worked and its connection broke: probe again later
};

// A source's problem, and while it waits, what the user is told.
struct SourceState {
    SourceProblem problem = SourceProblem::NotOffered;
    std::string message;  // set while Waiting
};

class ForegroundSource {
  public:
    virtual ~ForegroundSource() = default;

    // The name the status shows: "x11", "sway", "kwin", "gnome_shell", "wlr_toplevel".
    virtual std::string_view name() const = 0;

    // Connects and starts following the window in front on a thread of its
    // own; `changed` is called from that thread after each new reading.
    // Returns NotOffered (or Waiting, its state telling why) without side effects left
    // behind when the session cannot serve it. A source that follows the session but waits
    // for a part of it (GNOME Shell's extension) starts and tells what it waits for through
    // state(). Called once per object.
    virtual SourceProblem start(std::function<void()> changed) = 0;
    // Stops following and undoes what start did in the session (a loaded
    // script is unloaded). Safe to call more than once, and without start.
    virtual void stop() = 0;

    // None while serving; Lost once the connection broke; Waiting, with what
    // the user is told, while a started source waits for a part of the desktop
    // (it serves again by itself once that answers).
    virtual SourceState state() const = 0;
    SourceProblem problem() const { return state().problem; }

    // The latest reading: the program in front, keyed by its executable's
    // path. None when nothing is in front, or its program is not this user's
    // or cannot be told. Never waits on the display server.
    virtual std::optional<ForegroundSample> current() = 0;

    // Whether the window in front is one this source cannot tell apart and a
    // later source may (an X11 window seen only as "XWayland" by a source
    // that gives no process id). Most sources see every window: false.
    virtual bool front_is_unreadable() const { return false; }

    // Asks every window of `pid` to close through the display server, the way
    // its close button does; the number asked, or none when this source cannot
    // close windows (then the caller goes on to signals).
    virtual std::optional<uint32_t> close_windows_of(uint32_t pid) = 0;
};

}  // namespace quorvel::platform
