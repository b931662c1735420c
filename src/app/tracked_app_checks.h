// The start-up checks of tracked apps: re-pointing apps whose executable moved
// (the heal pass) and finding apps whose executable is gone (the stale check).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/sqlite.h"
#include "platform/file_probe.h"

namespace quorvel::app {

// What the heal pass did with one app.
struct HealOutcome {
    int64_t app_id = 0;
    std::string display_name;
    std::string bundle_id;  // before the pass
    std::string kind;       // "already_good", "healed", "duplicate" or "not_found"
    std::optional<std::string> new_bundle_id;  // "healed" only
    std::vector<int64_t> duplicate_ids;        // "duplicate" only
    bool operator==(const HealOutcome&) const = default;
};

// An app whose executable file is gone.
struct StaleApp {
    int64_t id = 0;
    std::string display_name;
    std::string bundle_id;
    std::optional<int64_t> daily_limit_minutes;
    bool operator==(const StaleApp&) const = default;
};

// A launcher entry that starts a program (on Linux a desktop entry): its file
// id ("tool.desktop") and the window class it declares, empty when none.
struct ProgramEntryName {
    std::string file_id;
    std::string window_class;
    bool operator==(const ProgramEntryName&) const = default;
};

// What the heal pass asks of the system about programs, so that it re-points
// an app only to what is plainly the same program. Paths come as stored:
// lower-cased program keys.
class ProgramKinship {
  public:
    virtual ~ProgramKinship() = default;
    // A folder that holds many unrelated programs (/usr/bin): a program beside
    // another there is a stranger, not its next version.
    virtual bool is_shared_folder(std::string_view folder) = 0;
    // The launcher entries that start `program`, or once started it.
    virtual std::vector<ProgramEntryName> entries_of(std::string_view program) = 0;
};

// Days without counted usage after which an app with a limit is looked at again.
inline constexpr int64_t kHealCutoffDays = 30;

// For each app with a positive limit and no usage since the cutoff, re-points it
// to a program seen since then that is plainly the same one (the same file name
// in another folder, the same launcher entry, a program beside it in a folder of
// its own, or a file stem equal to its name), else reports apps with a similar
// name. The caller holds the lock.
Result<std::vector<HealOutcome>> heal_tracked_apps(db::Connection& conn, ProgramKinship& kinship);

// Apps whose bundle_id is a path the probe definitely cannot find. A path that
// cannot be checked (no access, an absent drive or share) keeps its app. The
// caller holds the lock.
Result<std::vector<StaleApp>> find_stale_apps(db::Connection& conn, platform::FileProbe& probe);

}  // namespace quorvel::app
