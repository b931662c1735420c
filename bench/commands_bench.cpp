// The hosts command as the page sends it: `apply_website_blocklist` with
// 10,000 domains, from the message text (read with the bounded reader, as the
// shell reads it) through the dispatcher to the rewritten hosts file, on a
// 200-line hosts file under a temporary $SystemRoot. Beside it, the reading
// alone and the call without the reading, to show where the time goes, and,
// interleaved in the same run, the floor: the bytes the command leaves written
// to a new file, flushed, renamed and the folder flushed. Ends with the
// command's row of the figures table.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/services.h"
#include "app/state.h"
#include "common/json.h"
#include "db/database.h"
#include "domain/website_blocker/website_blocker.h"
#include "hosts_sandbox.h"
#include "platform/facilities.h"
#include "platform/hosts.h"
#include "table_rows.h"

namespace {

using namespace quorvel;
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
        if (!sandbox_.ready()) return;
        auto db = db::open_database((sandbox_.root() / "bench.sqlite").string());
        if (!db) return;
        state_ = std::make_unique<app::AppState>(*db);
        services_.website_blocker =
            std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
                .db = *db,
                .hosts = platform::make_direct_hosts_writer(platform::make_hosts_files(), 1000),
                .unblocks = services_.temporary_unblocks,
                .subscribers = services_.blocklist_subscribers,
                .timers = services_.timers,
            });
        dispatcher_ = std::make_unique<app::Dispatcher>(
            app::CommandEnv{*state_, facilities_, services_}, app::command_table());
    }
    ~Fixture() { dispatcher_.reset(); }
    bool ready() const { return dispatcher_ != nullptr; }

    // One call, waited for; false when it failed.
    bool call(const Json& args) {
        std::promise<bool> answered;
        auto future = answered.get_future();
        dispatcher_->invoke(app::CommandCall{"apply_website_blocklist", &args},
                            [&answered](app::CommandReply r) { answered.set_value(r.ok); });
        return future.get();
    }

    const bench_hosts::Sandbox& sandbox() const { return sandbox_; }

  private:
    bench_hosts::Sandbox sandbox_{"quorvel-commands-bench"};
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

void BM_HostsWriteFloor(benchmark::State& state) {
    Fixture fixture;
    auto message = parse_json_bounded(message_text());
    if (!fixture.ready() || !message || !fixture.call((*message)["args"])) {
        state.SkipWithError("the fixture did not build");
        return;
    }
    bench_hosts::time_write_floor(state, fixture.sandbox().etc(), fixture.sandbox().read_hosts());
}
BENCHMARK(BM_HostsWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_hosts::run_with_rewrite_row(
        argc, argv, "BM_HostsCommand", "hosts rewrite of 10,000 domains, through the command");
}
