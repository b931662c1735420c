// Rewriting the hosts file's managed section: a 200-line hosts file under a
// temporary $SystemRoot, and 10, 1,000 or 1,750 blocked domains (about as many
// as one user's section may hold). Beside it, in the same run and
// interleaved, the floor: the bytes the 1,750-domain
// rewrite leaves written to a new file, flushed, renamed and the folder
// flushed. Ends with the rewrite's row of the figures table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/timers.h"
#include "db/database.h"
#include "domain/blocklist/blocklist_subscribers.h"
#include "domain/blocklist/temporary_unblocks.h"
#include "domain/website_blocker/website_blocker.h"
#include "hosts_sandbox.h"
#include "platform/hosts.h"
#include "table_rows.h"

namespace {

using namespace quorvel;

// Near the cap on one user's section, with these names.
constexpr int kFloorDomains = 1750;

// A website blocker over a sandboxed hosts file.
struct Blocker {
    bench_hosts::Sandbox sandbox{"quorvel-hosts-bench"};
    domain::BlocklistSubscribers subscribers;
    domain::TemporaryUnblocks unblocks{subscribers};
    TimerService timers;
    std::shared_ptr<domain::WebsiteBlocker> blocker;

    Blocker() {
        if (!sandbox.ready()) return;
        auto db = db::open_database((sandbox.root() / "bench.sqlite").string());
        if (!db) return;
        blocker = std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
            .db = *db,
            .hosts = platform::make_direct_hosts_writer(platform::make_hosts_files(), 1000),
            .unblocks = unblocks,
            .subscribers = subscribers,
            .timers = timers,
        });
    }
};

std::vector<std::string> domains(int64_t count) {
    std::vector<std::string> list;
    for (int64_t i = 0; i < count; ++i) list.push_back("site" + std::to_string(i) + ".example.com");
    return list;
}

void BM_ApplyWebsiteBlocklist(benchmark::State& state) {
    Blocker b;
    if (!b.blocker) {
        state.SkipWithError("the fixture did not build");
        return;
    }
    auto list = domains(state.range(0));
    for (auto _ : state) {
        auto applied = b.blocker->apply_website_blocklist(list);
        if (!applied) {
            state.SkipWithError(applied.error().display().c_str());
            break;
        }
    }
}
BENCHMARK(BM_ApplyWebsiteBlocklist)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(kFloorDomains)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HostsWriteFloor(benchmark::State& state) {
    Blocker b;
    if (!b.blocker || !b.blocker->apply_website_blocklist(domains(kFloorDomains))) {
        state.SkipWithError("the fixture did not build");
        return;
    }
    bench_hosts::time_write_floor(state, b.sandbox.etc(), b.sandbox.read_hosts());
}
BENCHMARK(BM_HostsWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_hosts::run_with_rewrite_row(
        argc, argv, "BM_ApplyWebsiteBlocklist/" + std::to_string(kFloorDomains),
        "hosts rewrite of 10,000 domains, in-process");
}
