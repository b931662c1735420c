/*
 * Drives Updater end to end against a local plain-http server and a per-run TestSigner. The chain
 * is: build validates settings, check fetches and judges the release description, and
 * download_and_install streams the package, verifies its signature, writes it to a private file
 * and runs it through InstallHooks. Recorder stands in for those hooks, so launch, clean-up and
 * exit become recorded steps, in call order, next to the progress and finish callbacks the fixture
 * records. Each test serves a description first and only then checks, because check reads whatever
 * /latest.json serves at that moment.
 */
#include "shell/updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/updates.h"
#include "shell/updater/signing.h"
#include "support/http_server.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::shell::updater {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;

std::string read_file(const std::filesystem::path& p) {
    return test::read_small_file(p);
}

// What an install did, in order, without starting anything or ending the process.
struct Recorder {
    // Every hook and callback appends here, so tests can compare whole sequences such as chunks,
    // then finish, launch, cleanup, exit 0.
    std::vector<std::string> steps;
    std::vector<LaunchRequest> launches;
    std::vector<std::string> launched_contents;
    std::vector<mode_t> launched_modes;
    // When set, the launch hook still records everything and then returns this error, so tests can
    // see what the updater does after a failed start.
    std::optional<AppError> launch_failure;

    InstallHooks hooks() {
        return InstallHooks{
            .launch = [this](const LaunchRequest& r) -> Result<void> {
                steps.push_back("launch");
                // The file is inspected inside the hook, while it surely exists, because after a
                // failed launch the download folder is found empty. A failed stat leaves st
                // zeroed, so the recorded mode would be 0.
                struct stat st {};
                ::stat(r.program.c_str(), &st);
                launches.push_back(r);
                launched_contents.push_back(read_file(r.program));
                launched_modes.push_back(st.st_mode & 0777);
                if (launch_failure) return *launch_failure;
                return {};
            },
            .cleanup_before_exit = [this] { steps.push_back("cleanup"); },
            .exit = [this](int code) { steps.push_back(fmt::format("exit {}", code)); },
        };
    }
};

class UpdaterTest : public ::testing::Test {
  protected:
    // Loopback http must be allowed because the test server serves plain http. The short timeouts
    // bound the stall tests. Passive mode is what later appears as the --passive launch argument.
    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.endpoints = {server_.url("/latest.json")};
        s.pubkey = signer_.pubkey();
        s.install_mode = "passive";
        s.current_version = "0.3.2";
        s.net.allow_loopback_http = true;
        s.net.timeouts.connect = 2s;
        s.net.timeouts.description = 2s;
        s.net.timeouts.stall = 1s;
        s.net.timeouts.download = 10s;
        s.download_dir = downloads_.path();
        return s;
    }

    Updater build() {
        auto u = Updater::build(settings(), recorder_.hooks());
        EXPECT_TRUE(u) << u.error().message();
        return std::move(*u);
    }

    // Offers `version` whose package at /pkg is served with `response`.
    void offer(const std::string& version, const std::string& package, HttpResponse response,
               std::optional<std::string> signature = std::nullopt) {
        // Without an explicit signature, the description carries this signer's signature over
        // package. Passing one lets a test pair an honest package with a bad signature.
        server_.serve("/latest.json",
                      HttpResponse::body(test::release_json(
                          version, std::nullopt, platform_key(), server_.url("/pkg"),
                          signature.value_or(signer_.sign(package)))));
        server_.serve("/pkg", std::move(response));
    }

    // Runs a fresh check and the install, recording chunks as "chunk N/L" steps.
    Result<void> install(Updater& u) {
        // Every call checks afresh. A missing update is turned into an error, so callers see a
        // failed install instead of a dereference of nothing.
        auto update = u.check();
        EXPECT_TRUE(update && *update);
        if (!update || !*update) return AppError::internal("no update");
        return u.download_and_install(
            **update,
            [&](uint64_t n, std::optional<uint64_t> total) {
                // total prints as "none" when no length was announced, so the recorded steps show
                // whether the length was known.
                recorder_.steps.push_back(fmt::format(
                    "chunk {}/{}", n, total ? std::to_string(*total) : std::string("none")));
            },
            [&] { recorder_.steps.push_back("finish"); });
    }

    // Tests use this to show that a refused or failed install leaves no file behind in the
    // download folder.
    bool downloads_empty() const { return std::filesystem::is_empty(downloads_.path()); }

    // Declared first, so the server is built before, and destroyed after, the signer, the download
    // folder and the recorder.
    test::HttpServer server_;
    test::TestSigner signer_;
    test::TempDir downloads_;
    Recorder recorder_;
};

// Each row changes one setting from the working baseline and expects build to refuse with that
// exact message. The third row shows that the fixture's own server address becomes unacceptable
// once loopback http is off.
TEST_F(UpdaterTest, RefusesUnusableSettings) {
    struct Case {
        std::function<void(UpdaterSettings&)> change;
        std::string error;
    };
    const Case cases[] = {
        {[](auto& s) { s.endpoints.clear(); }, "no update endpoint is configured"},
        {[](auto& s) { s.endpoints = {"http://updates.example.com/latest.json"}; },
         "the update endpoint is unusable: \"http://updates.example.com/latest.json\" is not an "
         "https address"},
        {[](auto& s) { s.net.allow_loopback_http = false; },
         fmt::format("the update endpoint is unusable: \"{}\" is not an https address",
                     server_.url("/latest.json"))},
        {[](auto& s) { s.endpoints = {"ftp://127.0.0.1/latest.json"}; },
         "the update endpoint is unusable: \"ftp://127.0.0.1/latest.json\" is not an https "
         "address"},
        {[](auto& s) { s.endpoints = {"not an address"}; },
         "the update endpoint is unusable: \"not an address\" is not a valid address"},
        {[](auto& s) { s.pubkey = ""; }, "the public key is not a two-line key file"},
        {[](auto& s) { s.pubkey = "*"; }, "the public key is not Base64 text"},
        {[](auto& s) { s.install_mode = "quiet"; }, "the install mode \"quiet\" is not supported"},
    };
    for (const auto& c : cases) {
        UpdaterSettings s = settings();
        c.change(s);
        auto u = Updater::build(s, recorder_.hooks());
        ASSERT_FALSE(u) << c.error;
        EXPECT_EQ(u.error().message(), c.error);
    }
    // https anywhere, and loopback http in all its spellings when allowed, are fine.
    for (const char* ok :
         {"https://updates.quorvel.app/latest.json", "http://localhost:1/latest.json",
          "http://127.8.0.1:1/latest.json", "http://[::1]:1/latest.json"}) {
        UpdaterSettings s = settings();
        s.endpoints = {ok};
        EXPECT_TRUE(Updater::build(s, recorder_.hooks())) << ok;
    }
    // The compiled-in configuration builds (without any request being made).
    EXPECT_TRUE(Updater::build(settings_for(app::default_updater_config()), recorder_.hooks()));
    // Zero requests shows that none of the builds above, most of them pointing at this server,
    // fetched anything.
    EXPECT_EQ(server_.requests("/latest.json"), 0);
}

TEST_F(UpdaterTest, OffersOnlyNewerVersions) {
    Updater u = build();
    struct Case {
        const char* offered;
        bool update;
    };
    // Semantic ordering decides each row. 0.3.2-rc.1 precedes 0.3.2. The build metadata in
    // 0.3.2+rebuild is ignored, so it equals the current version. 0.3.10 is newer because
    // components compare as numbers (10 > 2), not as text. A pre-release of a higher version, such
    // as 0.4.0-beta.1, still counts as newer.
    for (auto [offered, update] :
         {Case{"0.3.2", false}, Case{"0.3.1", false}, Case{"0.3.2-rc.1", false},
          Case{"0.3.2+rebuild", false}, Case{"0.3.10", true}, Case{"0.4.0-beta.1", true},
          Case{"1.0.0", true}}) {
        // check only reads the description, so the package url and the placeholder "sig" come back
        // as given, never fetched or verified.
        server_.serve("/latest.json",
                      HttpResponse::body(test::release_json(offered, "notes", platform_key(),
                                                            "https://x/pkg", "sig")));
        auto outcome = u.check();
        ASSERT_TRUE(outcome) << offered << ": " << outcome.error().message();
        EXPECT_EQ(outcome->has_value(), update) << offered;
        if (update) {
            EXPECT_EQ((*outcome)->version, offered);
            EXPECT_EQ((*outcome)->notes, "notes");
            EXPECT_EQ((*outcome)->package.url, "https://x/pkg");
        }
    }
    // An older release need not list a package for this platform; a newer one must.
    server_.serve("/latest.json", HttpResponse::body(R"({"version": "0.1.0", "platforms": {}})"));
    auto none = u.check();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

TEST_F(UpdaterTest, CheckFailuresSayWhy) {
    Updater u = build();
    struct Case {
        HttpResponse response;
        std::string error;
    };
    // Each row breaks one part of the description, from the HTTP status down to this platform's
    // entry, and expects that exact message. The last row has a numeric url and no signature.
    const Case cases[] = {
        {HttpResponse::body("oops", 500), "the update endpoint answered with status 500"},
        {HttpResponse::body("", 404), "the update endpoint answered with status 404"},
        {HttpResponse::body("{not json"), "the release description is not valid JSON"},
        {HttpResponse::body("[1]"), "the release description is not a JSON object"},
        {HttpResponse::body(R"({"platforms": {}})"), "the release description has no version text"},
        {HttpResponse::body(R"({"version": "v1.0.0", "platforms": {}})"),
         "the offered version \"v1.0.0\" is not a semantic version"},
        {HttpResponse::body(R"({"version": "1.0.0", "notes": 3, "platforms": {}})"),
         "the release notes are not text"},
        {HttpResponse::body(R"({"version": "1.0.0"})"), "the release description has no platforms"},
        {HttpResponse::body(R"({"version": "1.0.0", "platforms": {}})"),
         fmt::format("version 1.0.0 offers no package for {}", platform_key())},
        {HttpResponse::body(fmt::format(
             R"({{"version": "1.0.0", "platforms": {{"{}": {{"url": 1}}}}}})", platform_key())),
         fmt::format("the release's entry for {} lacks a url or a signature", platform_key())},
    };
    for (const auto& c : cases) {
        server_.serve("/latest.json", c.response);
        auto outcome = u.check();
        ASSERT_FALSE(outcome) << c.error;
        EXPECT_EQ(outcome.error().message(), c.error);
    }
}

TEST_F(UpdaterTest, NetworkWaitsAreBounded) {
    // Nothing listens on the port of a server that is gone.
    std::string dead;
    {
        // The server is destroyed at the end of this block, so its port is closed and connecting
        // fails at once, with the endpoint-failure prefix.
        test::HttpServer gone;
        dead = gone.url("/latest.json");
    }
    UpdaterSettings s = settings();
    s.endpoints = {dead};
    auto refused = Updater::build(s, recorder_.hooks())->check();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().rfind("the update endpoint failed: ", 0), 0u)
        << refused.error().message();

    // An endpoint that sends its headers and then nothing.
    HttpResponse silent = HttpResponse::body("{");
    // The headers promise 100 bytes, but only one arrives and the connection is held open. Only
    // the updater's own timeouts (1 s stall, 2 s description) can end the check, and 8 s leaves
    // room above them.
    silent.announced_length = 100;
    silent.stall = true;
    server_.serve("/latest.json", silent);
    auto start = std::chrono::steady_clock::now();
    auto stalled = build().check();
    ASSERT_FALSE(stalled);
    EXPECT_NE(stalled.error().message().find("timed out"), std::string::npos)
        << stalled.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);

    // A package that stops arriving half-way.
    HttpResponse half = HttpResponse::body("half of it");
    // The same stall happens during the package download: 10 of 1000 announced bytes arrive. The
    // download must fail on its own timeout, and nothing may be launched.
    half.announced_length = 1000;
    half.stall = true;
    offer("1.0.0", "whole", half);
    Updater u = build();
    start = std::chrono::steady_clock::now();
    auto result = install(u);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message().rfind("the package download failed: ", 0), 0u)
        << result.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_TRUE(recorder_.launches.empty());
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageThenLaunchesCleansUpAndExits) {
    const std::string package = std::string(5000, 'a') + std::string(3000, 'b');
    HttpResponse r;
    // The 8000-byte package arrives in pieces of 5000 and 3000 bytes. The number of chunk steps is
    // not fixed; the test requires only at least one, each announcing 8000, with sizes summing to
    // 8000.
    r.pieces = {package.substr(0, 5000), package.substr(5000)};
    offer("1.0.0", package, r);
    Updater u = build();
    ASSERT_TRUE(install(u));

    // Every chunk announced the whole length; they add up to the package.
    uint64_t sum = 0;
    size_t i = 0;
    // rfind at position 0 matches only a prefix, so this walks the leading run of chunk steps and
    // stops at the first other step.
    for (; i < recorder_.steps.size() && recorder_.steps[i].rfind("chunk ", 0) == 0; ++i) {
        unsigned n = 0, total = 0;
        ASSERT_EQ(std::sscanf(recorder_.steps[i].c_str(), "chunk %u/%u", &n, &total), 2);
        EXPECT_EQ(total, package.size());
        sum += n;
    }
    EXPECT_GE(i, 1u);
    EXPECT_EQ(sum, package.size());
    EXPECT_EQ(std::vector<std::string>(recorder_.steps.begin() + i, recorder_.steps.end()),
              (std::vector<std::string>{"finish", "launch", "cleanup", "exit 0"}));

    // The exact verified bytes, in a private file, run with the passive-mode argument.
    ASSERT_EQ(recorder_.launches.size(), 1u);
    EXPECT_EQ(recorder_.launched_contents[0], package);
    // 0700 means read, write and execute for the owner only. The program's grandparent being the
    // download folder puts the file in a subfolder of it.
    EXPECT_EQ(recorder_.launched_modes[0], 0700u);
    EXPECT_EQ(recorder_.launches[0].args, (std::vector<std::string>{"--passive"}));
    EXPECT_EQ(recorder_.launches[0].program.parent_path().parent_path(), downloads_.path());
}

TEST_F(UpdaterTest, NothingRunsUnlessTheSignatureVerifies) {
    const std::string package = "#!/bin/sh\nexit 0\n";
    test::TestSigner stranger;
    // The three bad signatures are a valid one over different bytes, a valid one from another key,
    // and text that does not parse. Each must fail after the download finishes, leaving no file
    // behind.
    const std::string tampered_signature = signer_.sign(package + "!");
    for (const std::string& signature :
         {tampered_signature, stranger.sign(package), std::string("garbage")}) {
        // The fixture's recorder is shared across iterations, so its steps are reset here.
        // Launches are not reset, so they stay empty only if no iteration launched anything.
        recorder_.steps.clear();
        offer("1.0.0", package, HttpResponse::body(package), signature);
        Updater u = build();
        auto result = install(u);
        ASSERT_FALSE(result);
        // The download completed and was reported; nothing after it happened.
        ASSERT_FALSE(recorder_.steps.empty());
        EXPECT_EQ(recorder_.steps.back(), "finish");
        EXPECT_TRUE(recorder_.launches.empty()) << result.error().message();
        EXPECT_TRUE(downloads_empty());
    }
}

TEST_F(UpdaterTest, DownloadFailuresStopBeforeTheFinish) {
    const std::string package = "payload";
    struct Case {
        HttpResponse response;
        std::string error_prefix;
    };
    HttpResponse broken = HttpResponse::body("only half");
    // Here the connection closes early instead of stalling, so the failure comes from a short body
    // rather than a timeout.
    broken.announced_length = 1000;  // the connection closes early
    const Case cases[] = {
        {HttpResponse::body("missing", 404), "the package download answered with status 404"},
        {HttpResponse::body("", 500), "the package download answered with status 500"},
        {broken, "the package download failed: "},
    };
    for (const auto& c : cases) {
        recorder_.steps.clear();
        offer("1.0.0", package, c.response);
        Updater u = build();
        auto result = install(u);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message().rfind(c.error_prefix, 0), 0u)
            << result.error().message();
        // No finish step means a failed download is never reported as complete.
        EXPECT_EQ(std::count(recorder_.steps.begin(), recorder_.steps.end(), "finish"), 0);
        EXPECT_TRUE(recorder_.launches.empty());
    }
    // A package address that is neither https nor loopback is never requested.
    server_.serve("/latest.json", HttpResponse::body(test::release_json(
                                      "1.0.0", std::nullopt, platform_key(),
                                      "http://downloads.example.com/pkg", signer_.sign(package))));
    // The description is valid and signed; only its package url is plain http to a non-loopback
    // host. Empty steps show that the url was refused before any progress was reported.
    recorder_.steps.clear();
    Updater plain = build();
    auto refused = install(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "\"http://downloads.example.com/pkg\" is not an https address");
    EXPECT_TRUE(recorder_.steps.empty());

    // An error page's body is never reported as package bytes.
    offer("1.0.0", package, HttpResponse::body("missing", 404));
    Updater u = build();
    // Steps are cleared after build, so any step recorded by install would come from it. Empty
    // steps show that the 404 body "missing" was not passed to the progress callback.
    recorder_.steps.clear();
    (void)install(u);
    EXPECT_TRUE(recorder_.steps.empty());
}

TEST_F(UpdaterTest, AFailedLaunchLeavesTheProgramAsItWas) {
    const std::string package = "payload";
    offer("1.0.0", package, HttpResponse::body(package));
    // The launch hook records its step and then returns this error, as a failed process start
    // would.
    recorder_.launch_failure =
        AppError::internal("the installer could not be started: No such file");
    Updater u = build();
    auto result = install(u);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the installer could not be started: No such file");
    // Ending on launch shows that the updater returns the error without calling cleanup or exit,
    // and the downloaded file is removed.
    EXPECT_EQ(recorder_.steps.back(), "launch");  // no clean-up, no exit
    EXPECT_TRUE(downloads_empty());
}

TEST_F(UpdaterTest, TheSystemLauncherStartsTheVerifiedFileWithoutAShell) {
    test::TempDir out;
    const std::string marker = out.file("ran");
    // The marker is written under a temporary name and renamed, so it is never seen half-written.
    const std::string package = fmt::format(
        "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '{0}.tmp' && mv '{0}.tmp' '{0}'\n", marker);
    // The script prints $0 and then each argument, each followed by a |. It renames its output
    // into place, so the marker appears complete or not at all.
    offer("1.0.0", package, HttpResponse::body(package));
    // The real system hooks start the installer, but exit is replaced so the test process keeps
    // running; clean-up stays the system one.
    InstallHooks hooks = system_install_hooks();
    std::vector<int> exits;
    hooks.exit = [&](int code) { exits.push_back(code); };
    auto u = Updater::build(settings(), hooks);
    ASSERT_TRUE(u);
    auto update = u->check();
    ASSERT_TRUE(update && *update);
    ASSERT_TRUE(u->download_and_install(**update, {}, {}));
    EXPECT_EQ(exits, std::vector<int>{0});

    // The installer runs apart from this process, so the test polls for the marker for up to 10 s
    // instead of expecting it at once.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(marker));
    std::string ran = read_file(marker);
    EXPECT_NE(ran.find(downloads_.path().string()), std::string::npos) << ran;
    // Everything from the first | onward must be exactly |--passive|. That means the installer's
    // path came first, followed by the single passive-mode argument and nothing else.
    EXPECT_EQ(ran.substr(ran.find("|")), "|--passive|");
}

}  // namespace
}  // namespace quorvel::shell::updater
