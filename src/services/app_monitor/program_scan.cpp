#include "services/app_monitor/program_scan.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "domain/process_blocker/process_closer.h"

namespace quorvel::services {

void ProgramScan::reset() {
    known_.clear();
    young_.clear();
    last_full_.reset();
}

bool ProgramScan::look_at_new(platform::ProcessTable& table, const Wanted& wanted,
                              const std::vector<uint32_t>& listed, bool ask) {
    bool found = false;
    auto look = [&](uint32_t pid, Young& young) {
        auto path = table.program_path(pid);
        // Asked once per path a process runs, not on every look.
        if (ask && path && path != young.path && wanted(*path)) found = true;
        young.path = std::move(path);
    };
    for (auto it = young_.begin(); it != young_.end();) {
        auto& [pid, young] = *it;
        bool gone = !std::binary_search(listed.begin(), listed.end(), pid);
        if (!gone) look(pid, young);
        it = gone || --young.looks_left <= 0 ? young_.erase(it) : std::next(it);
    }
    for (uint32_t pid : listed) {
        if (std::binary_search(known_.begin(), known_.end(), pid)) continue;
        Young young{std::nullopt, kNewProcessLooks};
        look(pid, young);
        if (--young.looks_left > 0) young_.emplace(pid, std::move(young));
    }
    return found;
}

std::vector<std::string> ProgramScan::scan(platform::ProcessTable& table, const Wanted& wanted,
                                           bool everything, Instant now) {
    // Listed before any snapshot is read: a process that starts in between is
    // in the snapshot, and one that starts after it is new to the next scan.
    auto listed = table.pids();
    if (!listed) {
        reset();
        return domain::closable_programs(table, wanted);
    }
    std::sort(listed->begin(), listed->end());
    const bool full = everything || !last_full_ || now - *last_full_ >= kProgramFullScanPeriod;
    // The first listing has nothing to be new against: the snapshot reads it all.
    bool found = false;
    if (last_full_) found = look_at_new(table, wanted, *listed, !full);
    known_ = std::move(*listed);
    if (!full && !found) return {};
    // The whole list, so the closer's own rules decide with every process
    // (ancestors included) in view.
    last_full_ = now;
    return domain::closable_programs(table, wanted);
}

}  // namespace quorvel::services
