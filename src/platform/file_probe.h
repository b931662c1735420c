// Asks the file system whether a path names something, telling a definite
// "not there" apart from a failure to find out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvel::platform {

enum class PathState {
    Exists,
    NotFound,  // definitely absent
    Unknown,   // could not tell: no access, an unreachable drive or share, ...
};

struct PathProbe {
    PathState state = PathState::Unknown;
    std::string detail;  // why, for Unknown
};

class FileProbe {
  public:
    virtual ~FileProbe() = default;
    virtual PathProbe probe(std::string_view path) = 0;
};

// The real file system of this platform.
std::unique_ptr<FileProbe> make_file_probe();

}  // namespace quorvel::platform
