// One reading of the window in the foreground.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

class ForegroundReader {
  public:
    virtual ~ForegroundReader() = default;
    // None when there is no foreground window, its program cannot be told, or
    // the program is not this user's.
    virtual std::optional<ForegroundSample> sample() = 0;
};

}  // namespace quorvel::platform
