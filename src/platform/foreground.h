// One reading of the window in the foreground.
#pragma once

#include <cstdint>
#include <functional>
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
struct ForegroundStatus {
    // The source that reads the window in front ("x11", "sway", "kwin",
    // "gnome_shell", "wlr_toplevel"); empty when none does.
    std::string source;
    // What the user is told while screen time is not (fully) measured; none
    // while it is.
    std::optional<std::string> message;

    bool operator==(const ForegroundStatus&) const = default;
};

// What the user is told when there is no display to ask, or no reader at all.
inline constexpr std::string_view kNoDisplayMessage =
    "Screen time is paused: no display was found, so the window in front cannot be read.";

class ForegroundReader {
  public:
    virtual ~ForegroundReader() = default;
    // None when there is no foreground window, its program cannot be told, or
    // the program is not this user's.
    virtual std::optional<ForegroundSample> sample() = 0;
    // As of the latest sample (no source and no message before the first);
    // never waits on a sample that is running.
    virtual ForegroundStatus status() const { return {}; }
    // `changed` is called (from a source's thread, never under a lock of the
    // reader) once the program in front may have changed, so the caller can
    // sample at once rather than at its next poll. Replaces the one before;
    // empty: none.
    virtual void on_change(std::function<void()> changed) { (void)changed; }
};

}  // namespace quorvel::platform
