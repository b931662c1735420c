// Finds the programs a live schedule names among the running processes without
// reading every process on every poll. The whole list is read when a schedule
// goes live or what the live schedules name changes, and again every
// kProgramFullScanPeriod; in between, only the processes new since the last
// look are looked into (and again on the next few polls, since a launcher
// often starts the real program in its place a moment later). Most polls then
// cost one listing of the process ids.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/processes.h"

namespace quorvel::services {

// How often the whole list is read all the same: it catches what a look at
// new processes cannot (an old process that starts another program, the
// program in front that goes behind another one).
inline constexpr std::chrono::milliseconds kProgramFullScanPeriod{60000};
// The polls on which a new process is looked into, the first included.
inline constexpr int kNewProcessLooks = 3;

class ProgramScan {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    using Wanted = std::function<bool(std::string_view exe_path)>;

    // The executables that `closable_programs` gives for `wanted`, read from the
    // whole list when `everything` is set, on the first scan, once the full scan
    // period has passed, where the table cannot list ids cheaply, or when a new
    // process runs a program `wanted` asks for. Otherwise nothing: no process
    // that could be wanted has started since the last scan.
    std::vector<std::string> scan(platform::ProcessTable& table, const Wanted& wanted,
                                  bool everything, Instant now);

    // Forgets what was seen: the next scan reads everything.
    void reset();

  private:
    // A process seen new on a recent poll: the path it ran then, and the looks left.
    struct Young {
        std::optional<std::string> path;
        int looks_left = 0;
    };
    // Looks into the processes new since the last listing and those still
    // young; true when one runs a program `wanted` asks for (asked only with `ask`).
    bool look_at_new(platform::ProcessTable& table, const Wanted& wanted,
                     const std::vector<uint32_t>& listed, bool ask);

    std::vector<uint32_t> known_;  // sorted ids of the last listing
    std::unordered_map<uint32_t, Young> young_;
    std::optional<Instant> last_full_;
};

}  // namespace quorvel::services
