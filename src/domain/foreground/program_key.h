// One reading of the foreground window as the monitor and its neighbours use
// it: the program's key (its lower-cased path) and the executable's stem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "db/records/apps.h"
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

// A program path or name reduced to its lower-case executable file name:
// lower-cased, a trailing ",digits" icon index cut, folders dropped, trimmed.
// May be empty. The key the executable-name lookup takes.
std::string exe_basename(std::string_view text);

// exe_basename without the final trim.
std::string exe_basename_untrimmed(std::string_view text);

// What a program's display name is compared with: exe_basename_untrimmed cut
// before its last dot; empty (no stem) when the name is empty or only begins
// with a dot (".hidden"). Not exe_file_stem: that one keeps ".profile" and
// knows Flatpak launchers.
std::string display_name_stem(std::string_view text);

// The display name a manually added app gets: the given one trimmed, else the
// file stem of the (lower-cased) bundle_id, else "App".
std::string manual_app_display_name(std::string_view lowered_bundle_id,
                                    std::string_view display_name);

// How a program key found the tracked app its time is credited to.
enum class TrackedMatch { Exact, ExeName, DisplayName };
struct TrackedApp {
    db::App app;
    TrackedMatch match = TrackedMatch::Exact;
};
// The tracked app a program key's time goes to: its own row, else one with
// the same file name, else one whose display name is the file's stem. The
// caller holds the lock.
Result<std::optional<TrackedApp>> tracked_app_for_key(db::Connection& conn, std::string_view key);

// Brings `app`'s usage of `date` up to the time in front already counted that
// day for the program keys credited to it: a program tracked in the middle of
// the day is held to its whole day. Never lowers it. The caller holds the lock.
Result<void> count_day_so_far(db::Connection& conn, const db::App& app, std::string_view date);

}  // namespace quorvel::domain
