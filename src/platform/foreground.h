// One reading of the window in the foreground.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// As a reader gives it, paths and title are what the system holds (bytes,
// not always valid UTF-8); the monitor's sample makes them valid text and
// lower-cases the path and stem.
struct ForegroundSample {
    std::string exe_path;  // the executable's full path
    std::string title;     // the window title
    std::string exe_stem;  // the executable's file name without extension
    uint32_t pid = 0;      // 0 when the source gives none
    // The program was found from the window's app id (its desktop entry),
    // not from a process id: the source gives none.
    bool matched_by_app_id = false;
};

// Whether the reader can see the window in front at all. Without this a
// desktop it cannot read looks the same as nothing in front, and screen time
// stops without a word.
enum class ForegroundStatus {
    Measuring,              // the window in front can be read (or nothing is in front)
    NoDisplay,              // there is no display to ask
    NoWaylandSource,        // a Wayland desktop that tells no one its window in front
    NeedsGnomeExtension,    // GNOME Shell without our extension installed and enabled
    GnomeExtensionAtLogIn,  // installed and enabled, but it loads at the next log-in
};

// What the user is told while screen time is not (fully) measured; none while measuring.
constexpr std::optional<std::string_view> foreground_status_message(ForegroundStatus status) {
    switch (status) {
        case ForegroundStatus::Measuring:
            return std::nullopt;
        case ForegroundStatus::NoDisplay:
            return "Screen time is paused: no display was found, so the window in front "
                   "cannot be read.";
        case ForegroundStatus::NoWaylandSource:
            return "This Wayland desktop offers no way to see the window in front: only "
                   "X11 programs are counted.";
        case ForegroundStatus::NeedsGnomeExtension:
            return "Install and enable the Quorvel GNOME Shell extension, then log out and "
                   "in once. Until then only X11 programs are counted.";
        case ForegroundStatus::GnomeExtensionAtLogIn:
            return "The Quorvel GNOME Shell extension is enabled; GNOME Shell loads it "
                   "when you next log in. Log out and in once. Until then only X11 "
                   "programs are counted.";
    }
    return std::nullopt;
}

class ForegroundReader {
  public:
    virtual ~ForegroundReader() = default;
    // None when there is no foreground window, its program cannot be told, or
    // the program is not this user's.
    virtual std::optional<ForegroundSample> sample() = 0;
    // As of the latest sample (Measuring before the first); never waits on a
    // sample that is running.
    virtual ForegroundStatus status() const { return ForegroundStatus::Measuring; }
    // The source in use ("x11", "sway", "kwin", "gnome_shell", "wlr_toplevel");
    // empty when none serves.
    virtual std::string_view source_name() const { return {}; }
};

}  // namespace quorvel::platform
