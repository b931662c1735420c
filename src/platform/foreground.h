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
    uint32_t pid = 0;
};

// Whether the reader can see the window in front at all. Without this a
// desktop it cannot read looks the same as nothing in front, and screen time
// stops without a word.
enum class ForegroundStatus {
    Measuring,      // the window in front can be read (or nothing is in front)
    NoDisplay,      // there is no X display to ask
    WaylandWindow,  // a Wayland window is in front, which X cannot see
};

// What the user is told while screen time is paused; none while measuring.
constexpr std::optional<std::string_view> foreground_status_message(ForegroundStatus status) {
    switch (status) {
        case ForegroundStatus::Measuring:
            return std::nullopt;
        case ForegroundStatus::NoDisplay:
            return "Screen time is paused: no X display was found, so the window in front "
                   "cannot be read.";
        case ForegroundStatus::WaylandWindow:
            return "Screen time is paused while a Wayland window is in front: only X11 and "
                   "XWayland windows can be read.";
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
};

}  // namespace quorvel::platform
