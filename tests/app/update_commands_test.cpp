/*
 * Tests the check_for_update and install_update commands end to end: each call goes through the
 * real Dispatcher and its command table, and each call builds a new updater from the last
 * registered settings and hooks. The updater talks to a local HttpServer whose releases are signed
 * with this run's TestSigner. The launch and exit hooks only record. Emitted events are stored as
 * "name payload" strings under mu_, and a condition variable lets a test wait for them. The
 * server's request counts show what each command fetched.
 */
#include "app/updates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/commands/dispatcher.h"
#include "app/commands/tables.h"
#include "shell/updater/signing.h"
#include "shell/updater/updater.h"
#include "support/dispatch.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
namespace upd = shell::updater;

// Drives the two commands through the real dispatcher, as the page does, against a
// local release server; records the events and what would have been launched.
class UpdateCommandsTest : public ::testing::Test {
  protected:
    // Every test starts with a usable configuration; a test can register other settings later.
    UpdateCommandsTest() { register_settings(settings()); }

    // A usable configuration: the local server, this run's key.
    upd::UpdaterSettings settings() const {
        // Settings that point at the local server with this run's key.
        upd::UpdaterSettings s;
        s.endpoints = {server_.url("/latest.json")};
        s.pubkey = signer_.pubkey();
        s.install_mode = "passive";
        s.current_version = "0.3.2";
        // The local server speaks plain http on loopback, and this switch lets it through; a plain
        // http address anywhere else is refused, as the failure cases show.
        s.net.allow_loopback_http = true;
        // Each phase has a bound, so a stalled server makes the test fail instead of hanging.
        s.net.timeouts.connect = 5s;
        s.net.timeouts.description = 5s;
        s.net.timeouts.stall = 5s;
        s.net.timeouts.download = 20s;
        s.download_dir = downloads_.path();
        return s;
    }

    void register_settings(const upd::UpdaterSettings& s) {
        // Launch records the program path and exit records the code, then both return, so
        // install_update comes back to the test instead of ending the process.
        upd::InstallHooks hooks{
            .launch = [this](const upd::LaunchRequest& r) -> Result<void> {
                // The hooks run on the dispatcher's worker thread, so they take the same lock the
                // test reads under.
                std::lock_guard lock(mu_);
                launched_.push_back(r.program.string());
                return {};
            },
            .cleanup_before_exit = {},
            .exit =
                [this](int code) {
                    std::lock_guard lock(mu_);
                    exits_.push_back(code);
                },
        };
        // env().updater reads these at the next call, so a new registration takes effect for every
        // call after it.
        settings_ = s;
        hooks_ = std::move(hooks);
    }

    // One asynchronous call; its answer, waited for with a bound.
    test::Answer call(std::string_view name) { return test::call_and_wait(dispatcher_, name); }

    // Offers version 0.4.0 with `package`, served as `response`.
    void offer(const std::string& package, HttpResponse response,
               std::optional<std::string> notes = std::nullopt,
               std::optional<std::string> signature = std::nullopt) {
        // The manifest names version 0.4.0 for this platform's key. By default the signature is
        // the signer's signature of `package`; passing another signature serves a mismatch.
        server_.serve("/latest.json",
                      HttpResponse::body(test::release_json(
                          "0.4.0", std::move(notes), upd::platform_key(), server_.url("/pkg"),
                          signature.value_or(signer_.sign(package)))));
        // The package has its own path, so requests("/pkg") tells whether a command downloaded
        // anything.
        server_.serve("/pkg", std::move(response));
    }

    // The events so far, each as "event payload".
    std::vector<std::string> events() {
        std::lock_guard lock(mu_);
        return events_;
    }
    size_t event_count() {
        std::lock_guard lock(mu_);
        return events_.size();
    }
    // Waits until `n` events were sent (bounded); paces a server that sends piece by piece.
    void wait_for_events(size_t n) {
        std::unique_lock lock(mu_);
        // Returns after ten seconds even if fewer events came; the assertions that follow then
        // fail instead of hanging.
        events_cv_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
    }
    void clear() {
        std::lock_guard lock(mu_);
        events_.clear();
        launched_.clear();
        exits_.clear();
    }

    // Called from the worker for every event: it records the event even when emit_result_ is
    // false, wakes waiters after the lock is released, and returns emit_result_ as the event
    // sink's answer.
    bool emit(std::string_view event, const Json& payload) {
        {
            std::lock_guard lock(mu_);
            events_.push_back(std::string(event) + " " + dump_json(payload));
        }
        events_cv_.notify_all();
        return emit_result_;
    }

    std::mutex mu_;
    std::condition_variable events_cv_;
    std::vector<std::string> events_;
    std::vector<std::string> launched_;
    std::vector<int> exits_;
    bool emit_result_ = true;

    test::HttpServer server_;
    test::TestSigner signer_;
    test::TempDir downloads_;
    // AppState is built without a database.
    AppState state_{nullptr};
    test::FakePlatform platform_;
    Services services_;
    // Holds only the update commands, for the dispatcher below.
    std::vector<CommandEntry> table_{update_commands()};
    upd::UpdaterSettings settings_;
    upd::InstallHooks hooks_;
    // Members are built in declaration order, so the dispatcher must stay declared after the
    // table, the settings, the hooks and everything env() captures.
    Dispatcher dispatcher_{env(), table_};

    CommandEnv env() {
        // The event sink forwards to emit() above, so every event the commands send is recorded.
        CommandEnv e{state_, platform_.facilities, services_,
                     [this](std::string_view e, const Json& p) { return emit(e, p); }};
        // Built afresh for each call, from whatever the test registered last.
        e.updater = [this] { return upd::make_app_updater(settings_, hooks_); };
        return e;
    }
};

// Compared as a dumped string, so key order and null spellings must match exactly.
constexpr const char* kUpToDate =
    R"({"available":false,"current_version":"0.3.2","latest_version":null,"notes":null,)"
    R"("message":"You're up to date."})";

TEST_F(UpdateCommandsTest, NothingNewerMeansUpToDateAndNothingToInstall) {
    // The same version, an older one, and a prerelease of the current one all count as not newer.
    // The signature "x" never matters, since nothing is downloaded.
    for (const char* offered : {"0.3.2", "0.3.1", "0.3.2-rc.1"}) {
        server_.serve("/latest.json",
                      HttpResponse::body(test::release_json(offered, "old", upd::platform_key(),
                                                            server_.url("/pkg"), "x")));
        auto check = call("check_for_update");
        ASSERT_TRUE(check.ok) << check.text();
        EXPECT_EQ(dump_json(check.value), kUpToDate) << offered;

        // install_update runs its own check, finds nothing newer and fails with a not-found error.
        auto install = call("install_update");
        EXPECT_FALSE(install.ok);
        EXPECT_EQ(install.text(), "not found: there is no update to install");
    }
    EXPECT_TRUE(events().empty());
    // Neither command asked for the package.
    EXPECT_EQ(server_.requests("/pkg"), 0);
}

TEST_F(UpdateCommandsTest, AnOfferedUpdateCarriesItsNotesOrNull) {
    // The first manifest has no notes and the second replaces it with two lines; both checks
    // report notes as they were served.
    offer("pkg", HttpResponse::body("pkg"));
    EXPECT_EQ(dump_json(call("check_for_update").value),
              R"({"available":true,"current_version":"0.3.2","latest_version":"0.4.0",)"
              R"("notes":null,"message":"Update available"})");
    offer("pkg", HttpResponse::body("pkg"), "Faster reports.\nFewer bugs.");
    EXPECT_EQ(dump_json(call("check_for_update").value),
              R"({"available":true,"current_version":"0.3.2","latest_version":"0.4.0",)"
              R"("notes":"Faster reports.\nFewer bugs.","message":"Update available"})");
    // Checking downloads nothing.
    EXPECT_EQ(server_.requests("/pkg"), 0);
}

// The pieces are 1000, 2000 and 3000 bytes, and the announced length is 6000. Progress reports the
// running sum per chunk, 1000, 3000 and then 6000, then the downloaded event.
TEST_F(UpdateCommandsTest, ProgressSumsTheChunksPerCallThenTheDownloadedEvent) {
    const std::vector<std::string> pieces = {std::string(1000, 'a'), std::string(2000, 'b'),
                                             std::string(3000, 'c')};
    const std::string package = pieces[0] + pieces[1] + pieces[2];
    HttpResponse r;
    r.pieces = pieces;
    // Each piece leaves only once the previous one was reported, so each is one chunk.
    r.before_piece = [this](size_t i) { wait_for_events(i); };
    offer(package, r);

    const std::vector<std::string> expected = {
        R"(quorvel://update-progress {"downloaded":1000,"total":6000})",
        R"(quorvel://update-progress {"downloaded":3000,"total":6000})",
        R"(quorvel://update-progress {"downloaded":6000,"total":6000})",
        "quorvel://update-downloaded null",
    };
    // The two rounds share one server; clear() empties the records, so the second round's events
    // can be compared from the start.
    for (int round = 1; round <= 2; ++round) {
        clear();
        auto a = call("install_update");
        ASSERT_TRUE(a.ok) << a.text();
        // The exit hook returned (a test), so the command answers null.
        EXPECT_TRUE(a.value.is_null());
        // A second call starts again from zero.
        EXPECT_EQ(events(), expected) << "call " << round;
        // The hooks wrote from the worker thread, so the check reads under the lock.
        std::lock_guard lock(mu_);
        EXPECT_EQ(launched_.size(), 1u);
        EXPECT_EQ(exits_, std::vector<int>{0});
    }
    // Every install ran its own check.
    EXPECT_EQ(server_.requests("/latest.json"), 2);
    // Each install also fetched the package once.
    EXPECT_EQ(server_.requests("/pkg"), 2);
}

// Chunked and close-delimited bodies announce no length, so total is null in every progress event.
// How the 40000 bytes split into chunks is not fixed, so the test only checks that downloaded
// keeps rising and ends at the package size.
TEST_F(UpdateCommandsTest, NoAnnouncedLengthMeansTotalNullInEveryEvent) {
    const std::string package(40000, 'z');
    for (auto framing : {test::BodyFraming::Chunked, test::BodyFraming::CloseDelimited}) {
        clear();
        HttpResponse r;
        r.framing = framing;
        r.pieces = {package.substr(0, 15000), package.substr(15000)};
        offer(package, r);
        auto a = call("install_update");
        ASSERT_TRUE(a.ok) << a.text();
        auto seen = events();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.back(), "quorvel://update-downloaded null");
        uint64_t last = 0;
        for (size_t i = 0; i + 1 < seen.size(); ++i) {
            // The payload is the text after the first space of "name payload".
            Json p = Json::parse(seen[i].substr(seen[i].find(' ') + 1));
            EXPECT_TRUE(p["total"].is_null()) << seen[i];
            EXPECT_GT(p["downloaded"].get<uint64_t>(), last) << seen[i];
            last = p["downloaded"].get<uint64_t>();
        }
        EXPECT_EQ(last, package.size());
    }
}

// The package is signed as other bytes. The whole download and both kinds of event happen before
// the check fails, and neither hook runs.
TEST_F(UpdateCommandsTest, ABadSignatureFailsAfterAllEventsAndLaunchesNothing) {
    const std::string package = "#!/bin/sh\necho installing\n";
    offer(package, HttpResponse::body(package), std::nullopt, signer_.sign("something else"));
    auto a = call("install_update");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(),
              "internal: could not install the update: the package's signature does not verify");
    auto seen = events();
    ASSERT_GE(seen.size(), 2u);
    // The last progress event has downloaded equal to total equal to the package size; {0} fills
    // both fields and the doubled braces stay literal.
    EXPECT_EQ(seen[seen.size() - 2],
              fmt::format(R"(quorvel://update-progress {{"downloaded":{0},"total":{0}}})",
                          package.size()));
    EXPECT_EQ(seen.back(), "quorvel://update-downloaded null");
    std::lock_guard lock(mu_);
    EXPECT_TRUE(launched_.empty());
    EXPECT_TRUE(exits_.empty());
}

TEST_F(UpdateCommandsTest, EventsThatCannotBeSentDoNotStopTheInstall) {
    // Every emit reports failure, yet both events of the 3-byte package are still attempted and
    // the launch still happens.
    emit_result_ = false;
    offer("pkg", HttpResponse::body("pkg"));
    auto a = call("install_update");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(events().size(), 2u);
    std::lock_guard lock(mu_);
    EXPECT_EQ(launched_.size(), 1u);
}

// Configuration errors and a server error go through both commands. The check always answers ok
// with a readable message, while the install fails with an "internal:" error worded its own way.
TEST_F(UpdateCommandsTest, EachCommandWordsItsOwnFailures) {
    struct Case {
        std::function<void()> arrange;
        std::string check_message;
        std::string install_error;
    };
    const std::string key_error = "the public key is not a two-line key file";
    const std::string status_error = "the update endpoint answered with status 500";
    const Case cases[] = {
        {[&] {
             auto s = settings();
             // A non-loopback http endpoint is refused even though loopback http is allowed.
             s.endpoints = {"http://updates.example.com/latest.json"};
             register_settings(s);
         },
         "Updater not configured: the update endpoint is unusable: "
         "\"http://updates.example.com/latest.json\" is not an https address",
         "internal: updater is not configured: the update endpoint is unusable: "
         "\"http://updates.example.com/latest.json\" is not an https address"},
        {[&] {
             auto s = settings();
             // An empty key gives the key-file error.
             s.pubkey.clear();
             register_settings(s);
         },
         "Updater not configured: " + key_error,
         "internal: updater is not configured: " + key_error},
        {[&] {
             // Good settings are registered again, since earlier cases replaced them, and the
             // manifest then answers status 500.
             register_settings(settings());
             server_.serve("/latest.json", HttpResponse::body("down", 500));
         },
         "Couldn't check for updates: " + status_error,
         "internal: could not check for updates: " + status_error},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto check = call("check_for_update");
        ASSERT_TRUE(check.ok) << check.text();  // never an error
        EXPECT_EQ(check.value["available"], false);
        EXPECT_EQ(check.value["current_version"], "0.3.2");
        // When a check fails, latest_version and notes are null, as when there is no update.
        EXPECT_TRUE(check.value["latest_version"].is_null());
        EXPECT_TRUE(check.value["notes"].is_null());
        EXPECT_EQ(check.value["message"], c.check_message);

        auto install = call("install_update");
        EXPECT_FALSE(install.ok);
        EXPECT_EQ(install.text(), c.install_error);
    }
    // No case got as far as sending an event.
    EXPECT_TRUE(events().empty());
}

// Reads the full command_table() rather than the fixture's table: both commands run on workers and
// take no arguments, and the set of size 2 shows both were found.
TEST_F(UpdateCommandsTest, BothCommandsRunOnTheWorkers) {
    std::set<std::string> on_workers;
    for (const auto& entry : command_table()) {
        if (entry.name == "check_for_update" || entry.name == "install_update") {
            EXPECT_EQ(entry.runs, Runs::Worker) << entry.name;
            EXPECT_TRUE(entry.args.empty());
            on_workers.insert(std::string(entry.name));
        }
    }
    EXPECT_EQ(on_workers.size(), 2u);
}

}  // namespace
}  // namespace quorvel::app
