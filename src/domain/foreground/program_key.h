// One reading of the foreground window as the monitor and its neighbours use
// it: the program's key (its lower-cased path) and the executable's stem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foreground.h"

namespace quorvel::domain {

// The stem given to a path without a file name.
inline constexpr std::string_view kUnknownStem = "Unknown";

// The file name of a Windows or POSIX path without its last extension, or
// "Unknown" when the path has no file name. A name that only begins with a dot
// keeps it (".profile"). A Flatpak launcher (…/exports/bin/APP.ID) gives the
// id's last part.
std::string exe_file_stem(std::string_view path);

// The key of the program at `exe_path`: the path as valid text (each invalid
// byte sequence as U+FFFD: a Linux path is bytes, stored text is UTF-8), then
// lower-cased by Unicode rules. Every path that is stored, matched or closed
// goes through it, so one program has one key.
std::string program_key(std::string_view exe_path);

// A reading with the path as its program key and the stem worked out from it,
// the title as valid text; none without a reader, without a sample, or with an
// empty path. The program's own window is not left out here.
std::optional<platform::ForegroundSample> sample_foreground(platform::ForegroundReader* reader);

// sample_foreground for a caller that samples again and again: the key and stem
// of a path seen on the last sample are reused rather than lower-cased anew.
// Not thread-safe.
class ProgramKeys {
  public:
    std::optional<platform::ForegroundSample> sample(platform::ForegroundReader* reader);
    // The path of the last sample with one, exactly as the reader gave it: what the
    // closer compares, since the key's letter case may not be the file's.
    const std::string& exact_path() const { return raw_path_; }

  private:
    std::string raw_path_;
    std::string key_;
    std::string stem_;
};

// The lower-case executable file name of a path: an icon index (",0") cut,
// folders dropped, white space trimmed; may be empty.
std::string monitor_exe_basename(std::string_view path);

}  // namespace quorvel::domain
