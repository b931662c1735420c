// A focus session run from a profile or as a plain timer through the page's
// commands, on a real hosts file under a temp $SystemRoot and a real database file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "domain/focus_block/focus_block.h"
#include "platform/hosts.h"
#include "support/clock.h"
#include "support/dispatch.h"
#include "support/manual_timers.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

// User id handed to make_direct_hosts_writer for every blocker built here.
constexpr uint32_t kUser = 1001;
// 2023-11-14T22:13:20Z, a Tuesday.
constexpr int64_t kStart = int64_t{1700000000} * 1000;
// One minute in milliseconds; kStart and every phase edge below are in ms.
constexpr int64_t kMin = 60 * 1000;

// The real writer of the temp hosts file, counting what is asked of it: each
// write stands for one run of the root helper.
class FocusCountingHostsWriter : public platform::HostsWriter {
  public:
    // writes points at the fixture's hosts_writes_, which must outlive the writer. Only
    // write_blocklist and remove_blocklist add to it; in_step and recorded_locks just pass
    // through.
    explicit FocusCountingHostsWriter(std::unique_ptr<platform::HostsWriter> real, int* writes)
        : real_(std::move(real)), writes_(writes) {}
    Result<void> write_blocklist(const platform::BlocklistEntries& entries) override {
        ++*writes_;
        return real_->write_blocklist(entries);
    }
    Result<void> remove_blocklist() override {
        ++*writes_;
        return real_->remove_blocklist();
    }
    Result<bool> in_step(const platform::BlocklistEntries& entries) override {
        return real_->in_step(entries);
    }
    Result<std::vector<platform::HostsLockWindow>> recorded_locks() override {
        return real_->recorded_locks();
    }

  private:
    std::unique_ptr<platform::HostsWriter> real_;
    int* writes_;
};

class FocusBlockCommandsTest : public test::DispatchTest {
  protected:
    // Creates the hosts file under the temp SystemRoot with one localhost line before the blocker
    // is built, so blocks() always has a file to read.
    void SetUp() override {
        DispatchTest::SetUp();
        std::filesystem::create_directories(hosts_.parent_path());
        std::ofstream(hosts_) << "127.0.0.1 localhost\n";
        services_.website_blocker = make_blocker();
    }
    // Builds a WebsiteBlocker on the fixture's database and shared services. Passing other timers
    // stands for a restarted program with a fresh timer queue; the default uses timers_. Every
    // blocker's counting writer adds to the same hosts_writes_.
    std::shared_ptr<domain::WebsiteBlocker> make_blocker(Timers* timers = nullptr) {
        return std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
            .db = db_,
            .hosts = std::make_unique<FocusCountingHostsWriter>(
                platform::make_direct_hosts_writer(platform::make_hosts_files(), kUser),
                &hosts_writes_),
            .unblocks = services_.temporary_unblocks,
            .subscribers = services_.blocklist_subscribers,
            .timers = timers != nullptr ? *timers : timers_,
        });
    }
    bool blocks(const std::string& domain) {
        return test::read_small_file(hosts_).find("\n255.255.255.255 " + domain + "\n") !=
               std::string::npos;
    }
    // 25 minutes of focus and 5 of break, twice, blocking two sites and a program.
    int64_t profile(
        bool locked, int64_t cycles = 2, bool apply_blocks = true,
        const char* sites = R"([\"News.Example.com\", \"not a site\", \"video-site.net\"])",
        const char* apps = "[4, 9]") {
        // sites and apps are JSON text nested inside a JSON string, hence the escaped quotes in
        // the default. The default sites mix case and hold one invalid entry; the view in the
        // first test shows them lowercased and the invalid one dropped.
        auto made =
            ok("insert_focus_profile", fmt::format(R"({{"name": "Deep work", "mode": "custom",
                          "durationMinutes": 25, "breakMinutes": 5, "cycles": {},
                          "blockedAppIdsJson": "{}", "blockedSitesJson": "{}",
                          "applyBlocks": {}, "locked": {}}})",
                                                   cycles, apps, sites, apply_blocks, locked));
        return made.value["id"].get<int64_t>();
    }
    Json start(int64_t id) {
        return ok("start_focus_block", fmt::format(R"({{"profileId": {}}})", id)).value;
    }
    void at(int64_t ms) {
        // Splits milliseconds into whole seconds and nanoseconds; for example, kStart + 1200 gives
        // 1700000001 s and 200000000 ns.
        clock_.set(UtcTime{ms / 1000, static_cast<uint32_t>(ms % 1000) * 1000000});
    }
    // True while a session is persisted under the focus_block setting key; every ended session in
    // these tests leaves it absent.
    bool stored() {
        return scalar("SELECT COUNT(*) FROM app_settings WHERE key = 'quorvel:focus_block'") == 1;
    }
    // The focus_sessions rows, oldest first, one line each.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto listed = ok("list_focus_sessions").value;
        // list_focus_sessions answers newest first, so walking it in reverse gives oldest first.
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
            const Json& r = *it;
            out.push_back(fmt::format("{} {} {}s {} {} {} {}", r["started_at"].dump(),
                                      r["ended_at"].dump(), r["duration_seconds"].dump(),
                                      r["session_type"].dump(), r["completed"].dump(),
                                      r["profile_id"].dump(), r["mode"].dump()));
        }
        return out;
    }
    std::string focus_flag() {
        auto flag = ok("get_setting", R"({"key": "quorvel:focus_active"})").value;
        // A string value is returned bare, so it compares equal to plain true or false text; any
        // other value is dumped as JSON.
        return flag.is_string() ? flag.get<std::string>() : dump_json(flag);
    }

    test::ScopedTz tz_{"UTC"};
    // The fake clock starts at kStart, so every session begins there unless a test calls at()
    // first.
    test::FakeClock clock_{UtcTime{kStart / 1000, 0}};
    test::TempDir root_;
    // Points SystemRoot at the temp folder, so the platform's hosts path resolves to hosts_.
    test::ScopedEnv system_root_{"SystemRoot", root_.path().c_str()};
    std::filesystem::path hosts_ = root_.path() / "System32" / "drivers" / "etc" / "hosts";
    // ManualTimers fire only on advance(), so edge timers run exactly when a test says.
    test::ManualTimers timers_;
    int hosts_writes_ = 0;
};

TEST_F(FocusBlockCommandsTest, FocusPhasesBlockTheSitesAndTheEndLiftsOnlyWhatTheyAdded) {
    ok("add_blocked_website", R"({"domain": "video-site.net"})");
    // Two cycles of 25+5 minutes give phase_ends_at_ms = kStart + 1500 s = 1700001500000 and
    // ends_at_ms = kStart + 2×30 min = 1700003600000.
    auto view = start(profile(false));
    EXPECT_EQ(dump_json(view),
              R"({"profile_id":1,"name":"Deep work","locked":false,"locked_until_ms":null,)"
              R"("app_ids":[4,9],"sites":["news.example.com","video-site.net"],"phase":"focus",)"
              R"("cycle":1,"cycles":2,"focus_seconds":1500,"break_seconds":300,)"
              R"("phase_started_ms":1700000000000,"phase_seconds":1500,"paused_total_ms":0,)"
              R"("paused_at_ms":null,"session_type":"Custom","mode":"custom","row_id":1,)"
              R"("phase_ends_at_ms":1700001500000,"ends_at_ms":1700003600000,"blocking":true,)"
              R"("elapsed_ms":0})");
    EXPECT_TRUE(blocks("news.example.com"));
    EXPECT_TRUE(blocks("video-site.net"));

    at(kStart + 10 * kMin);
    // The page asks for the break early, at 10 minutes; an unlocked session allows this.
    auto rest = ok("focus_block_phase", R"({"phase": "break", "cycle": 1})");
    EXPECT_FALSE(rest.value["blocking"].get<bool>());
    EXPECT_FALSE(blocks("news.example.com")) << "a break lifts the session's sites";
    EXPECT_TRUE(blocks("video-site.net")) << "the user's own block stays";

    at(kStart + 12 * kMin);
    ok("focus_block_phase", R"({"phase": "focus", "cycle": 2})");
    EXPECT_TRUE(blocks("news.example.com"));

    // Ending removes only the session's own site; video-site.net, added by add_blocked_website,
    // stays blocked.
    EXPECT_TRUE(ok("end_focus_block").value.is_null());
    EXPECT_FALSE(stored());
    EXPECT_FALSE(blocks("news.example.com"));
    EXPECT_TRUE(blocks("video-site.net"));
    EXPECT_TRUE(ok("get_focus_block").value.is_null());
    EXPECT_TRUE(ok("end_focus_block").value.is_null()) << "nothing to end is no error";
}

TEST_F(FocusBlockCommandsTest, TheEdgeTimerMovesThePhasesWithoutThePage) {
    start(profile(false));
    ASSERT_TRUE(blocks("news.example.com"));

    at(kStart + 25 * kMin);
    // The clock is moved before the timers fire, so the edge timer finds the phase due and starts
    // the break with no command from the page.
    timers_.advance(std::chrono::minutes(25));
    EXPECT_FALSE(blocks("news.example.com")) << "the first break";
    EXPECT_EQ(ok("get_focus_block").value["phase"], "break");

    at(kStart + 30 * kMin);
    timers_.advance(std::chrono::minutes(5));
    EXPECT_TRUE(blocks("news.example.com")) << "the second focus";

    at(kStart + 60 * kMin);
    // Past the final edge at 60 minutes, the session ends by itself and leaves no timer waiting.
    timers_.advance(std::chrono::minutes(30));
    EXPECT_FALSE(blocks("news.example.com"));
    EXPECT_FALSE(stored()) << "an ended session is forgotten";
    EXPECT_EQ(timers_.waiting(), 0u);
}

TEST_F(FocusBlockCommandsTest, ARestartRestoresARunningSessionAndForgetsAnEndedOne) {
    start(profile(false));
    // The program is killed and the hosts file loses its section meanwhile.
    std::ofstream(hosts_, std::ios::trunc) << "127.0.0.1 localhost\n";

    at(kStart + 31 * kMin);  // into the second focus
    test::ManualTimers after_restart;
    // A new blocker with its own timers stands for the restarted program. resume reads the stored
    // session, rewrites the lost hosts section and arms the edge of the second focus.
    auto restarted = make_blocker(&after_restart);
    ASSERT_TRUE(restarted->resume().has_value());
    EXPECT_TRUE(blocks("news.example.com"));
    EXPECT_EQ(ok("get_focus_block").value["cycle"], 2);
    at(kStart + 55 * kMin);
    // The second focus starts at 30 minutes and lasts 25, so its edge is at 55; advancing 24
    // minutes from 31 reaches it.
    after_restart.advance(std::chrono::minutes(24));
    EXPECT_FALSE(blocks("news.example.com")) << "the restored session's edge is armed";

    at(kStart + 90 * kMin);  // long after its end
    test::ManualTimers after_second_restart;
    auto later = make_blocker(&after_second_restart);
    // Resuming after ends_at_ms forgets the stored session instead of restoring it.
    ASSERT_TRUE(later->resume().has_value());
    EXPECT_FALSE(stored());
    EXPECT_FALSE(blocks("news.example.com"));
}

TEST_F(FocusBlockCommandsTest, ALockedSessionRefusesEndPauseAndEarlyBreaksUntilItsEnd) {
    int64_t id = profile(true);
    auto view = start(id);
    EXPECT_TRUE(view["locked"].get<bool>());
    // The lock lasts for the whole run: kStart + 2×(25+5) minutes.
    EXPECT_EQ(view["locked_until_ms"], kStart + 60 * kMin);

    at(kStart + 5 * kMin);
    // kStart is 22:13:20 in UTC, so the lock's end 60 minutes later reads 23:13.
    const std::string until = "23:13";
    struct Refusal {
        const char* command;
        std::string args;
        std::string text;
    } refusals[] = {
        {"end_focus_block", "",
         "This focus session is locked until " + until + ". It can't be stopped before then."},
        {"pause_focus_block", R"({})",
         "This focus session is locked until " + until + ". It can't be paused."},
        {"focus_block_phase", R"({"phase": "break", "cycle": 1})",
         "This focus session is locked until " + until + ". Its breaks come on time."},
        {"start_focus_block", fmt::format(R"({{"profileId": {}}})", id),
         "A locked focus session runs until " + until + "."},
        {"update_focus_profile",
         fmt::format(R"({{"id": {}, "name": "x", "mode": "custom", "durationMinutes": 1,
                        "breakMinutes": 0, "cycles": 1, "blockedAppIdsJson": "[]",
                        "blockedSitesJson": "[]", "applyBlocks": false, "locked": false}})",
                     id),
         "This profile's session is locked until " + until + ". It can't be changed before then."},
    };
    // Each command is refused with its own wording, and afterwards the session still blocks and is
    // not paused.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.command);
        auto answer = call(r.command, r.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.text().find(r.text), std::string::npos) << answer.text();
    }
    EXPECT_TRUE(blocks("news.example.com"));
    EXPECT_EQ(ok("get_focus_block").value["paused_at_ms"], nullptr);

    // On time, the break comes.
    at(kStart + 25 * kMin);
    ok("focus_block_phase", R"({"phase": "break", "cycle": 1})");

    // Extending does not move the lock's end; once it passed, everything is allowed.
    ok("extend_focus_block", R"({"seconds": 3600})");
    // At 60 minutes the lock has passed even though the extended session is still running, so
    // pause and end now succeed.
    at(kStart + 60 * kMin);
    EXPECT_FALSE(ok("get_focus_block").value["locked"].get<bool>());
    ok("pause_focus_block", R"({})");
    EXPECT_TRUE(ok("end_focus_block").value.is_null());
    EXPECT_FALSE(stored());
}

TEST_F(FocusBlockCommandsTest, EveryRunIsStoredAndOnlyOneWithSitesWritesTheHostsFile) {
    auto missing = call("start_focus_block", R"({"profileId": 99})");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.text().find("no focus_profile with id 99"), std::string::npos);

    // cycles 0 would give a locked session no end, so the start is refused and nothing is stored.
    auto open = call("start_focus_block", fmt::format(R"({{"profileId": {}}})", profile(true, 0)));
    EXPECT_FALSE(open.ok);
    EXPECT_NE(
        open.text().find("a locked session needs an end: give the profile a number of cycles"),
        std::string::npos)
        << open.text();
    EXPECT_FALSE(stored());

    // Both bounds of the 1 to 86400 second range are probed just outside it, at 0 and 86401.
    for (const char* args :
         {R"({"seconds": 0, "sessionType": "x"})", R"({"seconds": 86401, "sessionType": "x"})"}) {
        auto refused = call("start_focus_timer", args);
        EXPECT_FALSE(refused.ok) << args;
        EXPECT_NE(refused.text().find("a timer runs 1 to 86400 seconds"), std::string::npos);
    }
    EXPECT_FALSE(stored());
    EXPECT_EQ(hosts_writes_, 0);

    // Three runs with nothing to block: blocks switched off, empty site and app lists, and a plain
    // timer. Each replaces the previous run, and none calls the hosts writer.
    struct Plain {
        const char* what;
        std::string command;
        std::string args;
    } plain[] = {
        {"blocks switched off", "start_focus_block",
         fmt::format(R"({{"profileId": {}}})", profile(false, 2, false))},
        {"nothing listed", "start_focus_block",
         fmt::format(R"({{"profileId": {}}})", profile(false, 2, true, "[]", "[]"))},
        {"a plain timer", "start_focus_timer", R"({"seconds": 1500, "sessionType": "25 min"})"},
    };
    for (const auto& p : plain) {
        SCOPED_TRACE(p.what);
        auto view = ok(p.command, p.args).value;
        EXPECT_EQ(view["phase"], "focus");
        // 25 minutes is the plain timer's 1500 s and the profiles' first focus alike, so all three
        // share one end.
        EXPECT_EQ(view["phase_ends_at_ms"], kStart + 25 * kMin);
        EXPECT_TRUE(stored());
        EXPECT_EQ(ok("get_focus_block").value, view);
    }
    EXPECT_EQ(hosts_writes_, 0) << "nothing to block asks nothing of the helper";

    // A session with sites replaces the timer, and a plain one then lifts them again.
    start(profile(false));
    EXPECT_TRUE(blocks("news.example.com"));
    EXPECT_EQ(hosts_writes_, 1);
    // Starting a timer over a blocking session removes its sites; that removal is the second
    // write.
    auto timer = ok("start_focus_timer", R"({"seconds": 60, "sessionType": "1 min"})").value;
    EXPECT_EQ(timer["profile_id"], nullptr);
    EXPECT_EQ(timer["session_type"], "1 min");
    EXPECT_EQ(timer["ends_at_ms"], kStart + kMin);
    EXPECT_FALSE(blocks("news.example.com"));
    EXPECT_EQ(hosts_writes_, 2);

    // A locked profile without blocks still keeps its promise.
    auto locked = start(profile(true, 1, false));
    EXPECT_TRUE(locked["locked"].get<bool>());
    EXPECT_EQ(locked["ends_at_ms"], kStart + 30 * kMin);
    auto refused = call("start_focus_timer", R"({"seconds": 60, "sessionType": "1 min"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.text().find("A locked focus session runs until 22:43."), std::string::npos)
        << refused.text();
    EXPECT_EQ(hosts_writes_, 2);
}

// A plain timer is the backend's too: its edge timer ends it and writes its row
// with the backend's times, and the hosts file is never asked for.
TEST_F(FocusBlockCommandsTest, APlainTimerIsEndedByTheEdgeTimerWithItsRow) {
    const std::string before = test::read_small_file(hosts_);
    auto view = ok("start_focus_timer", R"({"seconds": 1500, "sessionType": "25 min"})").value;
    EXPECT_EQ(view["phase_started_ms"], kStart);
    EXPECT_EQ(focus_flag(), "true");
    // The row is written at start with no end, 0 seconds and completed false, and focus_active
    // turns true.
    EXPECT_EQ(rows(), std::vector<std::string>{
                          R"("2023-11-14T22:13:20Z" null 0s "25 min" false null null)"});

    at(kStart + 10 * kMin);
    EXPECT_EQ(ok("get_focus_block").value["elapsed_ms"], 10 * kMin);
    at(kStart + 25 * kMin);
    timers_.advance(std::chrono::minutes(25));
    EXPECT_FALSE(stored());
    EXPECT_TRUE(ok("get_focus_block").value.is_null());
    EXPECT_EQ(timers_.waiting(), 0u);
    // The edge timer completes the row with 1500 s and an end 25 minutes after its start.
    EXPECT_EQ(rows(), std::vector<std::string>{R"("2023-11-14T22:13:20Z" "2023-11-14T22:38:20Z" )"
                                               R"(1500s "25 min" true null null)"});
    EXPECT_EQ(focus_flag(), "false");
    EXPECT_EQ(ok("get_focus_streak").value["days"], 1) << "a finished timer counts";
    EXPECT_EQ(hosts_writes_, 0);
    EXPECT_EQ(test::read_small_file(hosts_), before);
}

// Each phase gets its row when it starts and its end when it ends: on time and
// completed by the edge timer, or cut at the backend's now when asked.
TEST_F(FocusBlockCommandsTest, PhaseRowsCarryTheBackendsTimes) {
    int64_t id = profile(false);
    start(id);
    at(kStart + 10 * kMin);
    // atMs 0 is ignored: the focus row is cut at the backend's 10 minutes, giving 600 s and not
    // completed.
    ok("focus_block_phase", R"({"phase": "break", "cycle": 1, "atMs": 0})");
    at(kStart + 15 * kMin);
    // The break started at 10 minutes and runs 5, so firing at 15 completes its row with 300 s.
    timers_.advance(std::chrono::minutes(15));  // the break runs out
    at(kStart + 16 * kMin);
    // The pause runs from 16 to 18 minutes, so the second focus, run from 15 to 20, records 300 −
    // 120 = 180 s.
    ok("pause_focus_block", R"({})");
    at(kStart + 18 * kMin);
    ok("resume_focus_block", R"({})");
    at(kStart + 20 * kMin);
    EXPECT_EQ(focus_flag(), "true");
    ok("end_focus_block");

    const std::string p = std::to_string(id);
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          R"("2023-11-14T22:13:20Z" "2023-11-14T22:23:20Z" 600s "Custom" false )" +
                              p + R"( "custom")",
                          R"("2023-11-14T22:23:20Z" "2023-11-14T22:28:20Z" 300s "Break" true )" +
                              p + R"( "break")",
                          R"("2023-11-14T22:28:20Z" "2023-11-14T22:33:20Z" 180s "Custom" false )" +
                              p + R"( "custom")",
                      }));
    EXPECT_EQ(focus_flag(), "false");
}

TEST_F(FocusBlockCommandsTest, PauseHoldsThePhaseAndResumeMovesItsEnd) {
    start(profile(false));
    at(kStart + 10 * kMin);
    ok("pause_focus_block", R"({})");
    at(kStart + 40 * kMin);
    auto paused = ok("get_focus_block").value;
    EXPECT_EQ(paused["phase"], "focus");
    // A paused phase has no end, since its end depends on when resume comes.
    EXPECT_EQ(paused["phase_ends_at_ms"], nullptr);
    EXPECT_TRUE(blocks("news.example.com")) << "a paused focus still blocks";
    auto resumed = ok("resume_focus_block", R"({})").value;
    // The pause from 10 to 40 minutes adds 30 minutes, which moves the phase end from 25 to 55
    // minutes.
    EXPECT_EQ(resumed["paused_total_ms"], 30 * kMin);
    EXPECT_EQ(resumed["phase_ends_at_ms"], kStart + 55 * kMin);
}

// One clock: whatever time a caller sends, the edges are taken at the
// backend's; skipping a locked session's break keeps the lock's end.
TEST_F(FocusBlockCommandsTest, EdgesAreTakenAtTheBackendsClock) {
    // startedAtMs 0 is sent on purpose and must not be read.
    auto view = ok("start_focus_block",
                   fmt::format(R"({{"profileId": {}, "startedAtMs": 0}})", profile(true)))
                    .value;
    EXPECT_EQ(view["phase_started_ms"], kStart) << "the caller's start is not read";

    at(kStart + 27 * kMin);  // three minutes into the first break
    auto skipped =
        ok("focus_block_phase", R"({"phase": "focus", "cycle": 2, "atMs": 86400000})").value;
    EXPECT_EQ(skipped["phase"], "focus");
    EXPECT_EQ(skipped["phase_started_ms"], kStart + 27 * kMin);
    EXPECT_EQ(skipped["phase_ends_at_ms"], kStart + 55 * kMin) << "the break's rest comes along";
    EXPECT_EQ(skipped["ends_at_ms"], kStart + 60 * kMin);
    EXPECT_TRUE(skipped["locked"].get<bool>());
    EXPECT_TRUE(blocks("news.example.com"));

    // The page's timer at that phase's end asks for what the backend already did.
    at(kStart + 55 * kMin + 1200);
    // The page asks 1.2 s after the edge; the break is placed at the scheduled edge of 55 minutes,
    // not at the request's time.
    auto at_end = ok("focus_block_phase", R"({"phase": "break", "cycle": 2})").value;
    EXPECT_EQ(at_end["phase_started_ms"], kStart + 55 * kMin) << "the edge stays where it was";
}

}  // namespace
}  // namespace quorvel::app
