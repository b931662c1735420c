// The history commands through the dispatcher, and today's visits reaching the
// website suggestion.
#include "domain/browser_history/history_fixture.h"
#include "domain/browser_history/visit_source.h"
#include "support/clock.h"
#include "support/dispatch.h"

namespace quorvel::test {
namespace {

// 2023-11-22 00:00:00 UTC.
constexpr int64_t kMidnight = 1700611200;

// SetUp writes a Chromium history with visits one unit after, exactly at, and a minute before
// kMidnight. It also writes a Garbage history of 4096 'x' bytes that is no database, so every read
// reports it as an error.
class HistoryCommands : public DispatchTest, public HistoryTree {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        use_windows_layout();
        write_chromium(local_history("Chromium"),
                       {{"https://today.com/", chromium_time(kMidnight) + 1},
                        {"https://midnight.com/", chromium_time(kMidnight)},
                        {"https://yesterday.com/", chromium_time(kMidnight - 60)}});
        write_file(local_history("Garbage"), std::string(4096, 'x'));
    }

    // The error entry the Garbage history yields, with its full path and the reason the read
    // gives.
    std::string garbage_error() const {
        return R"({"browser":"Garbage","path":")" + local_history("Garbage").string() +
               R"(","reason":"prepare: file is not a database"})";
    }

    // With the zone set to UTC, local midnight on the clock's day is kMidnight itself.
    ScopedTz tz_{"UTC"};
    FakeClock clock_{{kMidnight + 38656, 0}};  // 10:44:16
};

// Only today.com counts: its visit is one unit after midnight, midnight.com sits exactly on it and
// is left out, and yesterday.com is 60 s before.
TEST_F(HistoryCommands, TodaysVisitsSinceLocalMidnight) {
    Answer today = ok("get_today_website_visits");
    EXPECT_EQ(dump_json(today.value),
              R"({"visits":[{"domain":"today.com","visit_count":1,)"
              R"("last_visit_at":"2023-11-22T00:00:00Z","browser":"Chromium"}],"errors":[)" +
                  garbage_error() + "]}");
    // The website suggestion's source reads the same.
    EXPECT_EQ(dump_json(to_json(domain::HistoryVisitSource().today())), dump_json(today.value));
}

// All three Chromium visits come back, the expected text lists them by domain, and the Garbage
// error is still reported.
TEST_F(HistoryCommands, AllVisitsSinceTheEpoch) {
    Answer all = ok("read_visits_all");
    EXPECT_EQ(
        dump_json(all.value),
        R"({"visits":[)"
        R"({"domain":"midnight.com","visit_count":1,"last_visit_at":"2023-11-22T00:00:00Z","browser":"Chromium"},)"
        R"({"domain":"today.com","visit_count":1,"last_visit_at":"2023-11-22T00:00:00Z","browser":"Chromium"},)"
        R"({"domain":"yesterday.com","visit_count":1,"last_visit_at":"2023-11-21T23:59:00Z","browser":"Chromium"}],)"
        R"("errors":[)" +
            garbage_error() + "]}");
    // The readable history's copy is kept for the next read; the garbage's is not.
    std::vector<std::string> files = tmp_files();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_TRUE(
        fs::path(files.front()).filename().string().starts_with("quorvel-history-Chromium-"))
        << files.front();
}

// Twelve youtube visits at kMidnight+100 to +111 s beat twenty reddit visits only because those
// fall a second before midnight. The latest youtube visit, at +111 s, shows as 00:01:51.
TEST_F(HistoryCommands, TodaysVisitsFeedTheWebsiteSuggestion) {
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 12; ++i) {
        entries.push_back({"https://www.youtube.com/watch?v=" + std::to_string(i),
                           chromium_time(kMidnight + 100 + i)});
    }
    // Yesterday's entries do not count towards today's figure.
    for (int i = 0; i < 20; ++i) {
        entries.push_back(
            {"https://reddit.com/r/" + std::to_string(i), chromium_time(kMidnight - 1)});
    }
    write_chromium(local_history("Vivaldi"), entries);
    // Swapping in a HistoryVisitSource makes the suggestion read the history files written above.
    services_.visits = std::make_unique<domain::HistoryVisitSource>();

    Answer suggestion = ok("get_website_suggestion");
    ASSERT_TRUE(suggestion.value.is_object()) << suggestion.text();
    EXPECT_EQ(suggestion.value["domain"], "youtube.com");
    EXPECT_EQ(suggestion.value["visit_count"], 12);
    EXPECT_EQ(suggestion.value["kind"], "high_frequency");
    EXPECT_EQ(suggestion.value["last_visit_at"], "2023-11-22T00:01:51Z");
}

}  // namespace
}  // namespace quorvel::test
