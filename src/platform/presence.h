// Whether the user is at the computer: time away from the keyboard, a locked
// screen, a suspended machine or a session another user switched in is not
// screen time. Each way of telling is a presence source behind one small
// interface (the foreground sources are the model); the session's reader joins
// those the desktop offers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foreground_source.h"

namespace quorvel::platform {

// Why the user counts as away; None while at the computer (or when nothing
// can tell). The order is the order of precedence when several hold.
enum class Absence {
    None,
    SwitchedOut,  // the session is not the active one: another user's is in front
    Asleep,       // the machine is about to suspend, or is waking from it
    Locked,       // the screen is locked (or the screen saver runs)
    Idle,         // no keyboard or pointer input for the away threshold
};

constexpr std::string_view absence_name(Absence absence) {
    switch (absence) {
        case Absence::None:
            return "present";
        case Absence::SwitchedOut:
            return "switched_out";
        case Absence::Asleep:
            return "asleep";
        case Absence::Locked:
            return "locked";
        case Absence::Idle:
            return "idle";
    }
    return "present";
}

// The default away threshold and its bounds, in minutes.
inline constexpr int kAwayAfterDefaultMinutes = 3;
inline constexpr int kAwayAfterMinMinutes = 1;
inline constexpr int kAwayAfterMaxMinutes = 60;

// One way of telling presence: an idle timer of the display server (the
// Wayland idle protocols, GNOME's idle monitor, the X screen saver extension)
// or a state of the session (logind's lock, sleep and active hints, the
// session's screen saver). Each follows its peer on a thread of its own and
// keeps the latest state, so asking it costs no round trip.
class PresenceSource {
  public:
    virtual ~PresenceSource() = default;

    // The name the status shows: "ext_idle_notify", "kde_idle", "mutter_idle",
    // "x11_screensaver", "logind", "screensaver".
    virtual std::string_view name() const = 0;

    // Whether this source tells input idleness (then it takes the threshold);
    // false for the session-state sources.
    virtual bool tells_idle() const = 0;

    // Connects and starts following; `changed` is called from the source's
    // thread after each change of absence(). NotOffered (with nothing left
    // behind) when this session has no such peer. Called once per object.
    // `away_after` is the first threshold (idle sources only).
    virtual SourceProblem start(std::chrono::milliseconds away_after,
                                std::function<void()> changed) = 0;
    // Stops following. Safe to call more than once, and without start.
    virtual void stop() = 0;

    // A new threshold for an idle source; ignored by the others. The idle
    // state starts again from "present" until the new threshold passes.
    virtual void set_away_after(std::chrono::milliseconds away_after) = 0;

    // None while serving; Lost once the connection broke.
    virtual SourceProblem problem() const = 0;

    // What this source says of the user now. Never waits.
    virtual Absence absence() const = 0;

    // An idle source whose peer already counts a held idle inhibitor (a film,
    // a call) as presence; for one that does not, the reader asks the state
    // sources whether an inhibitor is held.
    virtual bool idle_respects_inhibitors() const { return false; }
    // A state source that can see the session's idle inhibitors (logind's
    // BlockInhibited, the session manager's inhibited actions): one is held.
    virtual bool idle_inhibited() const { return false; }
};

// The monitor's view: the session's sources joined, behind the user's setting.
class PresenceReader {
  public:
    virtual ~PresenceReader() = default;

    // The user's setting: count only while at the computer (on), with the
    // away threshold. Off: absence() is None whatever the sources say.
    virtual void configure(bool count_only_present, std::chrono::milliseconds away_after) = 0;

    // Why the user is away now, or None. Never waits.
    virtual Absence absence() const = 0;

    // The sources in use, joined with "+" ("ext_idle_notify+logind"); empty
    // when none serves (then away time is counted).
    virtual std::string source_names() const = 0;

    // Called (from a source's thread) after absence() may have changed.
    virtual void on_change(std::function<void()> changed) = 0;
};

}  // namespace quorvel::platform
