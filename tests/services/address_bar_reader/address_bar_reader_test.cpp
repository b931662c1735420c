#include "services/address_bar_reader/address_bar_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/address_bar_reader/fake_desktop.h"
#include "services/address_bar_reader/site_time.h"
#include "services/app_monitor/app_monitor.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/small_file.h"
#include "support/wait.h"

namespace quorvel::services {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using SteadyTime = std::chrono::steady_clock::time_point;

const std::string kReadDay = "2025-03-10";
const std::string kChromium = "/usr/lib/chromium/chromium";
constexpr uint32_t kBrowserPid = 4242;

class AddressBarReaderTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2025-03-10T12:00:00Z");
    }

    AddressBarReader& reader() {
        if (!reader_) {
            AddressBarReaderDeps deps{
                .service = {db_, platform_.facilities, sleeper_, nullptr},
                .latest_foreground = latest_,
                .reading = switch_,
                .address_bar = &desktop_,
                .extension = &extension_,
            };
            deps.monotonic_now = [this] { return SteadyTime(std::chrono::milliseconds(mono_ms_)); };
            reader_ = std::make_unique<AddressBarReader>(std::move(deps));
        }
        return *reader_;
    }

    // A browser in front whose address bar holds `address`.
    void browse(const std::string& address, const std::string& exe = kChromium) {
        platform_.foreground->current = platform::ForegroundSample{exe, "Page", "", kBrowserPid};
        desktop_.show_address(kBrowserPid, address);
    }
    void show_program(const std::string& exe) {
        platform_.foreground->current = platform::ForegroundSample{exe, "Window", "", 99};
        desktop_.state = {};
    }

    // One look at `ms` on the monotonic clock, its seconds going to `today`.
    void look_at_ms(int64_t ms, const std::string& today = kReadDay) {
        mono_ms_ = ms;
        reader().tick(SteadyTime(std::chrono::milliseconds(ms)), today);
    }

    int64_t seconds(const std::string& domain, const std::string& date = kReadDay) {
        return scalar("SELECT COALESCE(SUM(seconds), 0) FROM site_time WHERE domain = '" + domain +
                      "' AND date = '" + date + "'");
    }
    int64_t all_seconds() { return scalar("SELECT COALESCE(SUM(seconds), 0) FROM site_time"); }

    test::FakeClock clock_;
    test::FakePlatform platform_;
    test::FakeDesktop desktop_;
    AddressBarSwitch switch_;
    domain::ExtensionHeartbeat extension_;
    Sleeper sleeper_{0.001};
    std::atomic<int64_t> mono_ms_{0};
    // Null unless a test shares a monitor's samples with the reader.
    std::shared_ptr<domain::LatestForeground> latest_;
    std::unique_ptr<AddressBarReader> reader_;
};

// Counts the samples taken from the platform's foreground reader.
class CountingForeground final : public platform::ForegroundReader {
  public:
    explicit CountingForeground(std::unique_ptr<platform::ForegroundReader> inner)
        : inner_(std::move(inner)) {}
    std::optional<platform::ForegroundSample> sample() override {
        ++samples;
        return inner_->sample();
    }
    std::atomic<int> samples{0};

  private:
    std::unique_ptr<platform::ForegroundReader> inner_;
};

TEST_F(AddressBarReaderTest, TakesWhatIsInFrontFromTheMonitorsRecentPoll) {
    auto counting =
        std::make_unique<CountingForeground>(std::move(platform_.facilities.foreground));
    CountingForeground& foreground = *counting;
    platform_.facilities.foreground = std::move(counting);
    latest_ = std::make_shared<domain::LatestForeground>();
    PendingHardKills pending;
    AppMonitorDeps monitor_deps{
        .service = {db_, platform_.facilities, sleeper_, nullptr},
        .pending_hard_kills = pending,
        .close_program = [](std::string_view) { return int64_t{0}; },
        .own_exe_path = std::nullopt,
        .poll_period = std::chrono::hours(1),
        .latest_foreground = latest_,
    };
    monitor_deps.monotonic_now = [this] {
        return SteadyTime(std::chrono::milliseconds(mono_ms_.load()));
    };
    AppMonitor monitor(std::move(monitor_deps));

    struct Step {
        int64_t ms;
        std::function<void()> change;  // what comes to the front just before
        bool monitor_polls;            // before the look at the same instant
        int samples;                   // taken from the platform so far, by both
        int64_t written;               // example.com's seconds so far
    };
    const Step steps[] = {
        {0, [&] { browse("https://example.com/"); }, true, 1, 0},
        {2'000, nullptr, true, 2, 0},
        {3'000, nullptr, false, 2, 0},
        // Another program comes to the front between polls: the look goes by the
        // monitor's latest sample, the browser, without sampling for itself.
        {4'500,
         [&] {
             platform_.foreground->current =
                 platform::ForegroundSample{"/usr/bin/code", "Window", "", 99};
         },
         false, 2, 0},
        // The next poll sees the program; the look after it ends the site.
        {5'000, nullptr, true, 3, 5},
        {6'000, [&] { browse("https://example.com/"); }, false, 3, 5},
        {7'000, nullptr, true, 4, 5},
        {9'000, nullptr, false, 4, 5},
        // No poll for more than two periods: the reader samples for itself.
        {12'001, [&] { show_program("/usr/bin/code"); }, false, 5, 10},
        {15'000, [&] { browse("https://example.com/"); }, false, 6, 10},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ms);
        if (step.change) step.change();
        mono_ms_ = step.ms;
        if (step.monitor_polls) monitor.tick();
        look_at_ms(step.ms);
        EXPECT_EQ(foreground.samples.load(), step.samples);
        EXPECT_EQ(seconds("example.com"), step.written);
    }
}

TEST_F(AddressBarReaderTest, WritesEveryThirtySecondsAndThePiecesAddUp) {
    // However long a look takes, each write comes at the first look 30 s or more
    // after the last one, and the pieces add up to the time in front less the
    // fraction dropped at each write.
    struct Case {
        int64_t period_ms;
        int looks_reading;                            // looks 0..n-1 read the site, look n does not
        std::vector<std::pair<int, int64_t>> writes;  // (look, seconds)
    };
    const Case cases[] = {
        {3000, 13, {{10, 30}, {13, 9}}},             // 39.0 s in front
        {3250, 24, {{10, 32}, {20, 32}, {24, 13}}},  // 78.0 s, two halves dropped
        {7300, 11, {{5, 36}, {10, 36}, {11, 7}}},    // 80.3 s, 0.5 + 0.5 + 0.3 dropped
        {3000, 5, {{5, 15}}},                        // gone before the first 30 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period_ms);
        exec("DELETE FROM site_time");
        reader_.reset();
        browse("https://www.example.com/article");
        std::vector<std::pair<int, int64_t>> writes;
        int64_t stored = 0;
        for (int look = 0; look <= c.looks_reading; ++look) {
            if (look == c.looks_reading) show_program("/usr/bin/code");
            look_at_ms(1'000'000 + look * c.period_ms);
            if (int64_t now = seconds("example.com"); now != stored) {
                writes.emplace_back(look, now - stored);
                stored = now;
            }
        }
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(all_seconds(), stored);
    }
}

TEST_F(AddressBarReaderTest, TheExtensionsFreshReportOfAFocusedWindowWinsOverTheWindowsText) {
    // The window's text names a.test; the extension, when believed, b.test.
    constexpr int64_t kStart = 1'000'000;
    struct Case {
        std::string name;
        std::string exe;
        std::optional<domain::BrowserFamily> reporter;
        bool focused;
        int64_t reported_ms_before;  // how long before the first look
        std::string site;
        std::string credited;  // empty: nothing
    };
    const std::string kFirefox = "/usr/lib/firefox-esr/firefox-esr";
    const Case cases[] = {
        {"fresh, focused, same engine", kChromium, domain::BrowserFamily::chromium, true, 1000,
         "b.test", "b.test"},
        {"a www. name counts as the site", kChromium, domain::BrowserFamily::chromium, true, 1000,
         "www.b.test", "b.test"},
        {"Firefox's own extension", kFirefox, domain::BrowserFamily::firefox, true, 1000, "b.test",
         "b.test"},
        {"the tab shows no website", kChromium, domain::BrowserFamily::chromium, true, 1000, "",
         ""},
        {"another engine reported", kChromium, domain::BrowserFamily::firefox, true, 1000, "b.test",
         "a.test"},
        {"an engine it could not tell", kChromium, std::nullopt, true, 1000, "b.test", "a.test"},
        {"its window had no focus", kChromium, domain::BrowserFamily::chromium, false, 1000,
         "b.test", "a.test"},
        {"too long ago", kChromium, domain::BrowserFamily::chromium, true, 91'000, "b.test",
         "a.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM site_time");
        reader_.reset();
        extension_.record_tab(
            {.reporter = "only",
             .browser = c.reporter,
             .site = c.site,
             .focused = c.focused,
             .at = SteadyTime(std::chrono::milliseconds(kStart - c.reported_ms_before))});
        browse("https://a.test/page", c.exe);
        look_at_ms(kStart);
        look_at_ms(kStart + 30'000);
        if (c.credited.empty()) {
            EXPECT_EQ(all_seconds(), 0);
        } else {
            EXPECT_EQ(seconds(c.credited), 30);
            EXPECT_EQ(all_seconds(), 30);
        }
    }
}

TEST_F(AddressBarReaderTest, AWriteStampsTheRowWithTheCurrentUtcInstant) {
    browse("example.com");
    look_at_ms(0);
    clock_.set("2025-03-10T12:00:31Z");
    look_at_ms(31'000);
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM site_time WHERE date = '2025-03-10' AND domain = "
               "'example.com' AND seconds = 31 AND last_seen_at = '2025-03-10T12:00:31+00:00'"),
        1);
}

TEST_F(AddressBarReaderTest, NavigatingWithinASiteWritesAtEachChangeAndKeepsTheDayTotal) {
    struct Case {
        const char* what;
        std::vector<std::string> addresses;  // one per look, 3 s apart; then the site leaves
        std::vector<int64_t> writes;
    };
    const Case cases[] = {
        {"three pages",
         {"https://example.com/a", "https://example.com/a", "https://example.com/a",
          "https://example.com/b", "https://example.com/b", "https://example.com/b",
          "https://example.com/b", "https://www.example.com/a", "https://www.example.com/a"},
         {9, 12, 6}},
        {"one page",
         {"https://example.com/a", "https://example.com/a", "https://example.com/a",
          "https://example.com/a", "https://example.com/a", "https://example.com/a",
          "https://example.com/a", "https://example.com/a", "https://example.com/a"},
         {27}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM site_time");
        reader_.reset();
        std::vector<int64_t> writes;
        int64_t stored = 0;
        for (size_t look = 0; look <= c.addresses.size(); ++look) {
            if (look < c.addresses.size()) {
                browse(c.addresses[look]);
            } else {
                show_program("/usr/bin/code");
            }
            look_at_ms(static_cast<int64_t>(look) * 3000);
            if (int64_t now = seconds("example.com"); now != stored) {
                writes.push_back(now - stored);
                stored = now;
            }
        }
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(seconds("example.com"), 27);
    }
}

TEST_F(AddressBarReaderTest, WhateverEndsTheSiteInFrontWritesTheRestOnce) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another program in front", [&] { show_program("/usr/bin/code"); }},
        {"nothing in front", [&] { platform_.foreground->current.reset(); }},
        {"the tree cannot be reached", [&] { desktop_.unreachable = true; }},
        {"the browser's window is not found", [&] { desktop_.show_address(1, "example.com"); }},
        {"a search typed in the address bar", [&] { browse("what is a web address"); }},
        {"an address without a site", [&] { browse("http://intranet/wiki"); }},
        {"an address of another scheme", [&] { browse("chrome://settings"); }},
        {"another site", [&] { browse("https://other.org/"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM site_time");
        reader_.reset();
        desktop_.unreachable = false;
        browse("https://example.com/");
        look_at_ms(0);
        look_at_ms(6'000);
        c.change();
        look_at_ms(12'600);
        EXPECT_EQ(seconds("example.com"), 12);
        // Nothing of it is left pending.
        look_at_ms(60'000);
        look_at_ms(63'000);
        EXPECT_EQ(seconds("example.com"), 12);
    }
    // The new site began its own period at the change.
    EXPECT_EQ(seconds("other.org"), 47);  // 12.6 s to 60 s
}

TEST_F(AddressBarReaderTest, ABrowserIsKnownByItsExecutableStem) {
    struct Case {
        std::string exe;
        bool read;
    };
    const Case cases[] = {
        {kChromium, true},
        {"C:\\Program Files\\Google\\Chrome\\Application\\CHROME.EXE", true},
        {"/opt/brave.com/brave/brave", true},
        {"/usr/lib/firefox/firefox", true},
        {"/usr/lib/firefox-esr/firefox-esr", true},
        {"/usr/bin/code", false},
        {"/usr/bin/chromium-browser", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        exec("DELETE FROM site_time");
        reader_.reset();
        int opened = desktop_.opened;
        browse("https://example.com/", c.exe);
        look_at_ms(0);
        look_at_ms(30'000);
        EXPECT_EQ(seconds("example.com"), c.read ? 30 : 0);
        // The tree is only looked at with a browser in front.
        EXPECT_EQ(desktop_.opened - opened, c.read ? 2 : 0);
    }
}

TEST_F(AddressBarReaderTest, SwitchingOffDropsThePendingSecondsAndReadsNothing) {
    browse("https://example.com/");
    for (int64_t s = 0; s <= 36; s += 3) look_at_ms(s * 1000);
    EXPECT_EQ(seconds("example.com"), 30);  // written at 30 s; 6 s pending

    switch_.set_reading_enabled(false);
    int opened = desktop_.opened;
    look_at_ms(39'000);
    look_at_ms(42'000);
    EXPECT_EQ(desktop_.opened, opened);

    switch_.set_reading_enabled(true);
    look_at_ms(45'000);  // a new period begins here
    look_at_ms(72'000);
    EXPECT_EQ(seconds("example.com"), 30);
    look_at_ms(75'000);
    EXPECT_EQ(seconds("example.com"), 60);  // the 9 s before the switch are gone
}

// Browsers show their tree only once the desktop's accessibility is on, so
// each start of reading asks for it, whatever is in front.
TEST_F(AddressBarReaderTest, EachStartOfReadingTurnsTheDesktopsAccessibilityOn) {
    struct Step {
        bool reading;
        int asked;
    };
    const Step steps[] = {{true, 1}, {true, 1}, {false, 1}, {false, 1}, {true, 2}, {true, 2}};
    show_program("/usr/bin/code");
    int64_t ms = 0;
    for (const auto& step : steps) {
        switch_.set_reading_enabled(step.reading);
        look_at_ms(ms += 3000);
        EXPECT_EQ(desktop_.accessibility_asked, step.asked) << "at " << ms << " ms";
    }
    EXPECT_EQ(desktop_.opened, 0);
}

TEST_F(AddressBarReaderTest, EachWriteGoesToTheDateOfTheLookThatWritesIt) {
    // The site came to the front at 23:59:40; the look at 00:00:10 writes its
    // first 30 s, all of them to the new day. The next write stays there too.
    browse("https://example.com/");
    const std::pair<int64_t, std::string> looks[] = {
        {0, "2025-03-10"},      {9'000, "2025-03-10"},  {18'000, "2025-03-10"},
        {30'000, "2025-03-11"}, {45'000, "2025-03-11"}, {60'500, "2025-03-11"},
    };
    for (const auto& [ms, date] : looks) look_at_ms(ms, date);
    EXPECT_EQ(seconds("example.com", "2025-03-10"), 0);
    EXPECT_EQ(seconds("example.com", "2025-03-11"), 60);

    // Seconds written before midnight stay on their day.
    exec("DELETE FROM site_time");
    reader_.reset();
    look_at_ms(0, "2025-03-10");
    look_at_ms(30'000, "2025-03-10");
    show_program("/usr/bin/code");
    look_at_ms(42'000, "2025-03-11");
    EXPECT_EQ(seconds("example.com", "2025-03-10"), 30);
    EXPECT_EQ(seconds("example.com", "2025-03-11"), 12);
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm = test::read_small_file(task.path() / "comm");
        if (!comm.empty()) names.push_back(comm.substr(0, comm.find('\n')));
    }
    return names;
}

bool has_reader_thread() {
    for (const auto& name : thread_names()) {
        if (name == "quorvel-address") return true;  // the first 15 characters
    }
    return false;
}

TEST_F(AddressBarReaderTest, TheThreadLooksUntilStoppedAndStopWritesWhatGathered) {
    browse("https://example.com/");
    auto& r = reader();
    ASSERT_TRUE(r.start().has_value());
    ASSERT_TRUE(r.start().has_value());  // started once
    EXPECT_TRUE(test::wait_for([&] { return desktop_.opened >= 3; }));
    EXPECT_TRUE(has_reader_thread());
    EXPECT_EQ(all_seconds(), 0);

    mono_ms_ = 12'000;
    r.stop();
    EXPECT_TRUE(test::wait_for([] { return !has_reader_thread(); }));
    int opened = desktop_.opened;
    EXPECT_EQ(seconds("example.com"), 12);
    r.stop();
    EXPECT_EQ(seconds("example.com"), 12);
    EXPECT_EQ(desktop_.opened, opened);

    // Started again, with reading off at the end: nothing more is written.
    mono_ms_ = 20'000;
    ASSERT_TRUE(r.start().has_value());
    EXPECT_TRUE(test::wait_for([&] { return desktop_.opened >= opened + 2; }));
    switch_.set_reading_enabled(false);
    mono_ms_ = 40'000;
    r.stop();
    EXPECT_EQ(seconds("example.com"), 12);
}

// How often the reader's thread has gone to sleep so far (its voluntary
// context switches); none when the thread is not found.
std::optional<int64_t> reader_thread_sleeps() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm = test::read_small_file(task.path() / "comm");
        if (comm.substr(0, comm.find('\n')) != "quorvel-address") continue;
        std::istringstream status(test::read_small_file(task.path() / "status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                return std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    return std::nullopt;
}

TEST_F(AddressBarReaderTest, ThePauseIsOneWaitThatStopEndsAtOnce) {
    // Real time and a pause of an hour: a stop that is not heard would hang.
    Sleeper real_time;
    AddressBarReader r(AddressBarReaderDeps{
        .service = {db_, platform_.facilities, real_time, nullptr},
        .reading = switch_,
        .address_bar = &desktop_,
        .period = std::chrono::hours(1),
    });
    browse("https://example.com/");
    ASSERT_TRUE(r.start().has_value());
    ASSERT_TRUE(test::wait_for([&] { return desktop_.opened >= 1; }));
    ASSERT_TRUE(test::wait_for([] { return reader_thread_sleeps().has_value(); }));
    // Once in its pause the thread sleeps and is not woken until the stop.
    auto settled = reader_thread_sleeps();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto later = reader_thread_sleeps();
    ASSERT_TRUE(settled && later);
    EXPECT_LE(*later - *settled, 2);

    auto stopped = std::async(std::launch::async, [&] { r.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(desktop_.opened, 1);
}

TEST_F(AddressBarReaderTest, ACancelledSleeperEndsTheThread) {
    auto& r = reader();
    ASSERT_TRUE(r.start().has_value());
    sleeper_.cancel();
    EXPECT_TRUE(test::wait_for([] { return !has_reader_thread(); }));
    r.stop();
}

class SiteTimeTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2025-03-10T12:00:00Z");
        log::configure("debug", "never");
    }
    void TearDown() override { log::configure("info", "never"); }
    test::FakeClock clock_;
};

TEST_F(SiteTimeTest, AddsToTheDaysRowAndStampsTheLatestWrite) {
    test::LogCapture logs;
    add_site_time(db_, "example.com", 5, "2025-03-10");
    clock_.advance_seconds(40);
    add_site_time(db_, "example.com", 7, "2025-03-10");
    add_site_time(db_, "example.com", 3, "2025-03-11");
    add_site_time(db_, "other.org", 1, "2025-03-10");
    auto guard = db_->lock();
    auto rows = guard->query_list(
        "SELECT date || ' ' || domain || ' ' || seconds || ' ' || last_seen_at FROM site_time "
        "ORDER BY date, domain",
        db::column<std::string>(0));
    ASSERT_TRUE(rows.has_value());
    EXPECT_THAT(*rows, ElementsAre("2025-03-10 example.com 12 2025-03-10T12:00:40+00:00",
                                   "2025-03-10 other.org 1 2025-03-10T12:00:40+00:00",
                                   "2025-03-11 example.com 3 2025-03-10T12:00:40+00:00"));
    EXPECT_THAT(
        logs.lines(),
        ElementsAre("debug site_time: +5s to example.com", "debug site_time: +7s to example.com",
                    "debug site_time: +3s to example.com", "debug site_time: +1s to other.org"));
}

TEST_F(SiteTimeTest, NoSecondsOrNoDomainChangesAndLogsNothing) {
    add_site_time(db_, "example.com", 10, "2025-03-10");
    const std::pair<std::string, int64_t> calls[] = {
        {"example.com", 0}, {"example.com", -5}, {"", 10}, {"", 0}};
    test::LogCapture logs;
    for (const auto& [domain, seconds] : calls) add_site_time(db_, domain, seconds, "2025-03-10");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_time"), 1);
    EXPECT_EQ(scalar("SELECT seconds FROM site_time"), 10);
    EXPECT_TRUE(logs.lines().empty()) << ::testing::PrintToString(logs.lines());
}

TEST_F(SiteTimeTest, AFailedWriteIsAWarningAndTheSecondsAreLost) {
    exec("DROP TABLE site_time");
    test::LogCapture logs;
    add_site_time(db_, "example.com", 10, "2025-03-10");
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                ::testing::StartsWith("warning site_time write failed for example.com: "));
    EXPECT_THAT(lines[0], ::testing::HasSubstr("site_time"));
}

}  // namespace
}  // namespace quorvel::services
