// Reading real history databases from temporary copies and merging their figures.
#include <unistd.h>

#include <limits>

#include "common/clock.h"
#include "domain/browser_history/history_fixture.h"
#include "domain/browser_history/history_reader.h"
#include "support/clock.h"

namespace quorvel::test {
namespace {

using domain::BrowserDomainVisit;
using domain::HistoryKind;
using domain::HistoryReadError;
using domain::HistorySource;

HistorySource chromium_source(const std::string& label, const fs::path& path) {
    return {label, path, "History", HistoryKind::Chromium};
}
HistorySource firefox_source(const std::string& label, const fs::path& path) {
    return {label, path, "places", HistoryKind::Firefox};
}

using HistoryCopy = HistoryTest;

TEST_F(HistoryCopy, NamesTheCopyAndTakesTheCompanions) {
    fs::path source = root_.path() / "Opera" / "History";
    write_file(source, "main");
    write_file(fs::path(source.string() + "-wal"), "wal");
    write_file(fs::path(source.string() + "-shm"), "shm");
    std::string pid = std::to_string(::getpid());

    auto first = domain::copy_history_db(source, "Opera", "History");
    ASSERT_TRUE(first.has_value()) << first.error().reason;
    std::string prefix = "quorvel-history-Opera-" + pid + "-History-";
    std::string name = first->filename().string();
    ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".sqlite")) << name;
    uint64_t n = std::stoull(name.substr(prefix.size()));
    // In a folder of the temporary folder that only this user can enter.
    EXPECT_EQ(first->parent_path(), copies_);
    EXPECT_EQ(fs::status(copies_).permissions(), fs::perms::owner_all);
    EXPECT_EQ(read_file(*first), "main");
    EXPECT_EQ(read_file(copies_ / (name + "-wal")), "wal");
    EXPECT_EQ(read_file(copies_ / (name + "-shm")), "shm");

    // The counter moves on with every copy; a stale file of the next name is replaced.
    std::string next = prefix + std::to_string(n + 1) + ".sqlite";
    write_file(copies_ / next, "stale leftover");
    auto second = domain::copy_history_db(source, "Opera", "History");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, copies_ / next);
    EXPECT_EQ(read_file(*second), "main");

    // Missing companions are simply not copied; an empty label leaves its part empty.
    fs::path places = root_.path() / "profile" / "places.sqlite";
    write_file(places, "places");
    auto third = domain::copy_history_db(places, "", "places");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, copies_ / ("quorvel-history--" + pid + "-places-" + std::to_string(n + 2) +
                                 ".sqlite"));
    EXPECT_FALSE(fs::exists(third->string() + "-wal"));
    EXPECT_FALSE(fs::exists(third->string() + "-shm"));
}

TEST_F(HistoryCopy, FailuresNameTheCause) {
    fs::path missing = root_.path() / "gone" / "History";
    auto not_found = domain::copy_history_db(missing, "Gone", "History");
    ASSERT_FALSE(not_found.has_value());
    EXPECT_EQ(not_found.error().reason, "file not found: " + missing.string());

    // A folder where the file should be cannot be copied, like a locked file.
    fs::path folder = root_.path() / "Locked" / "History";
    fs::create_directories(folder);
    auto failed = domain::copy_history_db(folder, "Locked", "History");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().reason.starts_with("copy failed: ")) << failed.error().reason;
    EXPECT_GT(failed.error().reason.size(), std::string("copy failed: ").size());
}

TEST(HistoryTimestamps, UtcText) {
    FakeClock clock({1700000000, 0});
    EXPECT_EQ(domain::format_utc_timestamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(domain::format_utc_timestamp(1700649856), "2023-11-22T10:44:16Z");
    EXPECT_EQ(domain::format_utc_timestamp(1700000000), "2023-11-14T22:13:20Z");
    EXPECT_EQ(domain::format_utc_timestamp(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(domain::format_utc_timestamp(253402300800), "+10000-01-01T00:00:00Z");
    // Beyond the calendar's range the current time stands in.
    EXPECT_EQ(domain::format_utc_timestamp(std::numeric_limits<int64_t>::max()),
              "2023-11-14T22:13:20Z");
    EXPECT_EQ(domain::format_utc_timestamp(9'223'372'036'854), "2023-11-14T22:13:20Z");
}

using HistoryRead = HistoryTest;

TEST_F(HistoryRead, ConvertsBothBrowsersTimes) {
    write_chromium(local_history("Chromium"),
                   {{"https://www.example.com/a", 13'345'123'456'789'012}});
    write_firefox(firefox_places("p.default-release"),
                  {{"https://mozilla.org/", 1'700'000'000'123'456}});
    std::vector<HistorySource> sources = {
        chromium_source("Chromium", local_history("Chromium")),
        firefox_source("Firefox (default-release)", firefox_places("p.default-release"))};

    auto visits = domain::read_history_sources(sources, 0);
    EXPECT_TRUE(visits.errors.empty());
    EXPECT_EQ(visits.visits,
              (std::vector<BrowserDomainVisit>{
                  {"example.com", 1, "2023-11-22T10:44:16Z", "Chromium"},
                  {"mozilla.org", 1, "2023-11-14T22:13:20Z", "Firefox (default-release)"},
              }));

    // The instant asked for is strictly before the last visit, on each browser's scale.
    auto domains = [&](int64_t since) {
        std::vector<std::string> out;
        for (const auto& v : domain::read_history_sources(sources, since).visits) {
            out.push_back(v.domain);
        }
        return out;
    };
    using Domains = std::vector<std::string>;
    EXPECT_EQ(domains(1700000000), (Domains{"example.com", "mozilla.org"}));
    EXPECT_EQ(domains(1700000001), (Domains{"example.com"}));
    EXPECT_EQ(domains(1700649856), (Domains{"example.com"}));
    EXPECT_EQ(domains(1700649857), Domains{});
}

TEST_F(HistoryRead, SkipsRowsThatDoNotQualify) {
    // No column affinity, so that text and real times stay what they are.
    auto chromium = write_history(local_history("Chromium"), "urls", "last_visit_time",
                                  {{"https://a.com/1", chromium_time(100)},
                                   {"https://a.com/2", chromium_time(300)},
                                   {"https://a.com/3", chromium_time(200)},
                                   // Never visited: stored as 0 by the browser.
                                   {"https://never.com/", 0},
                                   {"http://localhost/", chromium_time(100)},
                                   {"file:///home/me/x.html", chromium_time(100)},
                                   {"chrome://history/", chromium_time(100)}},
                                  Journal::Rollback, "");
    ASSERT_TRUE(chromium
                    .execute_batch(
                        "INSERT INTO urls (url, last_visit_time) VALUES "
                        "('https://null-time.com/', NULL),"
                        "('https://text-time.com/', '13345123456789012'),"
                        "('https://real-time.com/', 13345123456789012.5),"
                        "(X'68747470733a2f2f626c6f622e636f6d2f', 13345123456789012),"
                        "(CAST(X'68747470733a2f2f6261642e636f6d2fff' AS TEXT), 13345123456789012),"
                        "(NULL, 13345123456789012)")
                    .has_value());
    write_firefox(
        firefox_places("p.x"),
        {{"https://b.org/", 0}, {"https://c.org/", -5}, {"https://d.org/", firefox_time(400)}});
    std::vector<HistorySource> sources = {chromium_source("Chromium", local_history("Chromium")),
                                          firefox_source("Firefox (x)", firefox_places("p.x"))};

    auto visits = domain::read_history_sources(sources, 0);
    EXPECT_TRUE(visits.errors.empty());
    // One count per row, the latest row's time.
    EXPECT_EQ(visits.visits, (std::vector<BrowserDomainVisit>{
                                 {"a.com", 3, "1970-01-01T00:05:00Z", "Chromium"},
                                 {"d.org", 1, "1970-01-01T00:06:40Z", "Firefox (x)"},
                             }));
}

TEST_F(HistoryRead, TimesBeforeTheEpochReadAsTheEpoch) {
    write_chromium(local_history("Chromium"), {{"https://old.com/", 5}});
    write_firefox(firefox_places("p.x"), {{"https://older.org/", -5}});
    // Instants this early let such rows through the filter.
    auto visits = domain::read_history_sources(
        {chromium_source("Chromium", local_history("Chromium"))}, -11'644'473'600);
    EXPECT_EQ(
        visits.visits,
        (std::vector<BrowserDomainVisit>{{"old.com", 1, "1970-01-01T00:00:00Z", "Chromium"}}));
    visits =
        domain::read_history_sources({firefox_source("Firefox (x)", firefox_places("p.x"))}, -1);
    EXPECT_EQ(
        visits.visits,
        (std::vector<BrowserDomainVisit>{{"older.org", 1, "1970-01-01T00:00:00Z", "Firefox (x)"}}));
}

TEST_F(HistoryRead, MergesAcrossBrowsersAndLetterCase) {
    use_windows_layout();
    write_chromium(local_history("Chromium"), {{"https://example.com/1", chromium_time(1000)},
                                               {"HTTPS://WWW.EXAMPLE.COM/2", chromium_time(3000)},
                                               {"https://mail.example.com/", chromium_time(2000)},
                                               {"https://first-later.org/", chromium_time(9000)},
                                               {"https://everywhere.net/", chromium_time(10)}});
    write_firefox(firefox_places("abcd.default-release"),
                  {{"https://Example.com/x", firefox_time(5000)},
                   {"https://www.example.com/y", firefox_time(4000)},
                   {"https://first-later.org/", firefox_time(8000)},
                   {"https://only-firefox.io/", firefox_time(7000)},
                   {"https://everywhere.net/", firefox_time(20)}});
    // A third browser, and one whose label is already part of the text.
    write_chromium(home_ / ".config" / "vivaldi" / "Default" / "History",
                   {{"https://everywhere.net/", chromium_time(30)}});
    write_chromium(home_ / ".config" / "chromium" / "Default" / "History",
                   {{"https://everywhere.net/", chromium_time(40)},
                    {"https://example.com/z", chromium_time(100)}});

    auto visits = domain::read_visits_since(0);
    EXPECT_TRUE(visits.errors.empty());
    EXPECT_EQ(visits.visits,
              (std::vector<BrowserDomainVisit>{
                  {"example.com", 6, "1970-01-01T01:23:20Z", "Chromium + 1"},
                  {"everywhere.net", 4, "1970-01-01T00:00:40Z", "Chromium + 1 + 1"},
                  {"first-later.org", 2, "1970-01-01T02:30:00Z", "Chromium + 1"},
                  {"only-firefox.io", 1, "1970-01-01T01:56:40Z", "Firefox (default-release)"},
              }));
}

TEST_F(HistoryRead, EqualCountsInByteOrder) {
    write_chromium(local_history("Chromium"), {{"https://b.com/", chromium_time(1)},
                                               {"https://a.org/", chromium_time(1)},
                                               {"https://a.com/", chromium_time(1)},
                                               {"https://a-b.com/", chromium_time(1)},
                                               {"https://z.com/1", chromium_time(1)},
                                               {"https://z.com/2", chromium_time(1)}});
    auto visits =
        domain::read_history_sources({chromium_source("C", local_history("Chromium"))}, 0);
    std::vector<std::string> order;
    for (const auto& v : visits.visits) order.push_back(v.domain);
    EXPECT_EQ(order, (std::vector<std::string>{"z.com", "a-b.com", "a.com", "a.org", "b.com"}));
}

TEST_F(HistoryRead, UnreadableSourcesDoNotStopTheOthers) {
    fs::path locked = local_history("Locked");
    fs::create_directories(locked);
    fs::path garbage = local_history("Garbage");
    write_file(garbage, std::string(4096, 'x'));
    fs::path no_table = local_history("Empty");
    write_firefox(no_table, {});
    fs::path missing = root_.path() / "gone" / "History";
    fs::path good = firefox_places("p.good");
    write_firefox(good, {{"https://ok.com/", firefox_time(60)}});

    auto visits = domain::read_history_sources(
        {chromium_source("Locked", locked), chromium_source("Garbage", garbage),
         chromium_source("Empty", no_table), chromium_source("Gone", missing),
         firefox_source("Firefox (good)", good)},
        0);
    EXPECT_EQ(
        visits.visits,
        (std::vector<BrowserDomainVisit>{{"ok.com", 1, "1970-01-01T00:01:00Z", "Firefox (good)"}}));
    ASSERT_EQ(visits.errors.size(), 4u);
    EXPECT_EQ(visits.errors[0].browser, "Locked");
    EXPECT_EQ(visits.errors[0].path, locked.string());
    EXPECT_TRUE(visits.errors[0].reason.starts_with("copy failed: ")) << visits.errors[0].reason;
    EXPECT_EQ(visits.errors[1],
              (HistoryReadError{"Garbage", garbage.string(), "prepare: file is not a database"}));
    EXPECT_EQ(visits.errors[2],
              (HistoryReadError{"Empty", no_table.string(), "prepare: no such table: urls"}));
    EXPECT_EQ(visits.errors[3],
              (HistoryReadError{"Gone", missing.string(), "file not found: " + missing.string()}));
    // The copies that could not be read are gone again; the good one is kept.
    std::vector<std::string> files = tmp_files();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_TRUE(
        fs::path(files.front()).filename().string().starts_with("quorvel-history-Firefox (good)-"))
        << files.front();
}

TEST_F(HistoryRead, ReadsALiveWalDatabaseAndKeepsOneCopyOfEach) {
    use_windows_layout();
    // The browser is running: its rows are still in the -wal file only.
    db::Connection browser = write_chromium(
        local_history("Chromium"), {{"https://live.com/", chromium_time(77)}}, Journal::Wal);
    ASSERT_TRUE(fs::exists(local_history("Chromium").string() + "-wal"));
    ASSERT_TRUE(fs::exists(local_history("Chromium").string() + "-shm"));
    write_firefox(firefox_places("p.wal"), {{"https://fox.org/", firefox_time(88)}}, Journal::Wal);

    auto visits = domain::read_visits_since(0);
    EXPECT_EQ(visits.errors, std::vector<HistoryReadError>{});
    EXPECT_EQ(visits.visits, (std::vector<BrowserDomainVisit>{
                                 {"fox.org", 1, "1970-01-01T00:01:28Z", "Firefox (wal)"},
                                 {"live.com", 1, "1970-01-01T00:01:17Z", "Chromium"}}));
    // One copy a source, its -wal folded in by the read.
    std::vector<std::string> files = tmp_files();
    EXPECT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    for (const auto& file : files) EXPECT_TRUE(file.ends_with(".sqlite")) << file;
    // The browser's own files are untouched and still usable by it.
    EXPECT_TRUE(
        browser.execute("INSERT INTO urls (url, last_visit_time) VALUES ('x', 1)").has_value());
}

TEST_F(HistoryRead, NothingInstalledGivesAnEmptyAnswer) {
    EXPECT_EQ(dump_json(to_json(domain::read_visits_since(0))), R"({"visits":[],"errors":[]})");
    // Set but empty folders are no different.
    use_windows_layout();
    fs::create_directories(home_ / ".config");
    fs::create_directories(home_ / ".mozilla" / "firefox");
    EXPECT_EQ(dump_json(to_json(domain::read_visits_since(0))), R"({"visits":[],"errors":[]})");
}

TEST(HistoryMidnight, TodaysLocalMidnight) {
    struct Case {
        const char* tz;
        const char* now;
        int64_t midnight;
    };
    const Case cases[] = {
        {"UTC", "2023-11-22T10:44:16Z", 1700611200},
        // Clocks jumped from 00:00 to 01:00: that midnight never happened.
        {"America/Sao_Paulo", "2018-11-04T12:00:00Z", 1541289600},
        {"America/Sao_Paulo", "2018-11-05T12:00:00Z", 1541383200},
        // Clocks went from 01:00 back to 00:00: that midnight happened twice.
        {"America/Havana", "2019-11-03T12:00:00Z", 1572739200},
        {"America/Havana", "2019-11-04T12:00:00Z", 1572843600},
        // Local date differs from the UTC date.
        {"America/Havana", "2019-11-05T02:00:00Z", 1572843600},
    };
    FakeClock clock;
    for (const Case& c : cases) {
        ScopedTz tz(c.tz);
        clock.set(std::string(c.now));
        EXPECT_EQ(domain::today_local_midnight(), c.midnight) << c.tz << " " << c.now;
    }
}

}  // namespace
}  // namespace quorvel::test
