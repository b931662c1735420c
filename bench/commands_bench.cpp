// The hosts command as the page sends it: `apply_website_blocklist` with
// 10,000 domains, from the message text (read with the bounded reader, as the
// shell reads it) through the dispatcher to the rewritten hosts file, on a
// 200-line hosts file under a temporary $SystemRoot. Beside it, the reading
// alone and the call without the reading, to show where the time goes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/services.h"
#include "app/state.h"
#include "common/json.h"
#include "db/database.h"
#include "platform/facilities.h"
#include "platform/hosts.h"
#include "plugins/website_blocker/website_blocker.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

constexpr int kDomains = 10000;

std::string message_text() {
    std::string text =
        R"({"token":"4f1c2a9e7d3b","cmd":"apply_website_blocklist","args":{"domains":[)";
    for (int i = 0; i < kDomains; ++i) {
        if (i > 0) text += ',';
        text += "\"site" + std::to_string(i) + ".example.com\"";
    }
    return text + "]}}";
}

// A hosts file, a database and the dispatcher with a website blocker over them.
class Fixture {
  public:
    Fixture() {
        const char* base = std::getenv("QUORVEL_BENCH_DIR");
        std::string pattern = (fs::path(base != nullptr ? base : fs::temp_directory_path()) /
                               "quorvel-commands-bench-XXXXXX")
                                  .string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        fs::path etc = root_ / "System32" / "drivers" / "etc";
        fs::create_directories(etc);
        {
            std::ofstream hosts(etc / "hosts");
            for (int i = 0; i < 200; ++i)
                hosts << "10.0." << i / 250 << "." << i % 250 << " host" << i << ".lan\n";
        }
        setenv("SystemRoot", root_.c_str(), 1);
        auto db = db::open_database((root_ / "bench.sqlite").string());
        if (!db) return;
        state_ = std::make_unique<app::AppState>(*db);
        services_.website_blocker =
            std::make_shared<plugins::WebsiteBlocker>(plugins::WebsiteBlockerDeps{
                .db = *db,
                .hosts = platform::make_direct_hosts_writer(platform::make_hosts_files()),
                .unblocks = services_.temporary_unblocks,
                .subscribers = services_.blocklist_subscribers,
                .timers = services_.timers,
            });
        dispatcher_ = std::make_unique<app::Dispatcher>(
            app::CommandEnv{*state_, facilities_, services_}, app::command_table());
    }
    ~Fixture() {
        dispatcher_.reset();
        unsetenv("SystemRoot");
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    bool ready() const { return dispatcher_ != nullptr; }

    // One call, waited for; false when it failed.
    bool call(const Json& args) {
        std::promise<bool> answered;
        auto future = answered.get_future();
        dispatcher_->invoke(app::CommandCall{"apply_website_blocklist", &args},
                            [&answered](app::CommandReply r) { answered.set_value(r.ok); });
        return future.get();
    }

  private:
    fs::path root_;
    platform::Facilities facilities_;
    app::Services services_;
    std::unique_ptr<app::AppState> state_;
    std::unique_ptr<app::Dispatcher> dispatcher_;
};

void BM_HostsCommandRead(benchmark::State& state) {
    std::string text = message_text();
    for (auto _ : state) {
        auto message = parse_json_bounded(text);
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(BM_HostsCommandRead)->Unit(benchmark::kMillisecond);

void BM_HostsCommandCall(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.ready()) {
        state.SkipWithError("the fixture did not build");
        return;
    }
    auto message = parse_json_bounded(message_text());
    const Json& args = (*message)["args"];
    for (auto _ : state) {
        if (!fixture.call(args)) {
            state.SkipWithError("the command failed");
            break;
        }
    }
}
BENCHMARK(BM_HostsCommandCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostsCommand(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.ready()) {
        state.SkipWithError("the fixture did not build");
        return;
    }
    std::string text = message_text();
    for (auto _ : state) {
        auto message = parse_json_bounded(text);
        Json args = message ? (*message)["args"] : Json();
        if (!fixture.call(args)) {
            state.SkipWithError("the command failed");
            break;
        }
    }
}
BENCHMARK(BM_HostsCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
