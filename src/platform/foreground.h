// One reading of the window in the foreground.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform {

struct ForegroundSample {
    std::string exe_path;  // the executable's full path, lower-cased
    std::string title;     // the window title
    std::string exe_stem;  // the executable's file name without extension, lower-cased
    uint32_t pid = 0;
};

class ForegroundReader {
  public:
    virtual ~ForegroundReader() = default;
    // None when there is no foreground window or its program cannot be told.
    virtual std::optional<ForegroundSample> sample() = 0;
};

}  // namespace quorvel::platform
