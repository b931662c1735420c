// Rewriting the hosts file's managed section: a 200-line hosts file under a
// temporary $SystemRoot, and 10, 1,000 or 10,000 blocked domains.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/timers.h"
#include "db/database.h"
#include "platform/hosts.h"
#include "plugins/block_page_server/blocklist_subscribers.h"
#include "plugins/block_page_server/temporary_unblocks.h"
#include "plugins/website_blocker/website_blocker.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

void BM_ApplyWebsiteBlocklist(benchmark::State& state) {
    const char* base = std::getenv("QUORVEL_BENCH_DIR");
    std::string pattern = (fs::path(base != nullptr ? base : fs::temp_directory_path().c_str()) /
                           "quorvel-hosts-bench-XXXXXX")
                              .string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    fs::path root = pattern;
    fs::path etc = root / "System32" / "drivers" / "etc";
    fs::create_directories(etc);
    {
        std::ofstream hosts(etc / "hosts");
        for (int i = 0; i < 200; ++i)
            hosts << "10.0." << i / 250 << "." << i % 250 << " host" << i << ".lan\n";
    }
    setenv("SystemRoot", root.c_str(), 1);

    auto db = db::open_database((root / "bench.sqlite").string());
    if (!db) {
        state.SkipWithError("the database did not open");
        return;
    }
    plugins::BlocklistSubscribers subscribers;
    plugins::TemporaryUnblocks unblocks{subscribers};
    TimerService timers;
    auto blocker = std::make_shared<plugins::WebsiteBlocker>(plugins::WebsiteBlockerDeps{
        .db = *db,
        .hosts = platform::make_direct_hosts_writer(platform::make_hosts_files()),
        .unblocks = unblocks,
        .subscribers = subscribers,
        .timers = timers,
    });
    std::vector<std::string> domains;
    for (int64_t i = 0; i < state.range(0); ++i)
        domains.push_back("site" + std::to_string(i) + ".example.com");

    for (auto _ : state) {
        auto applied = blocker->apply_website_blocklist(domains);
        if (!applied) {
            state.SkipWithError(applied.error().display().c_str());
            break;
        }
    }
    unsetenv("SystemRoot");
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_ApplyWebsiteBlocklist)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
