/*
 * Tests website suggestions at two levels. PickTest calls pick_website_suggestion directly with
 * in-memory visits, site time, blocked domains and dismissals, under a fixed UTC+2 zone so that
 * the local hour decides between a late-night pick from site time and a pick by visit counts. The
 * free tests cover the distracting-domain list and the dismissal helpers on their own.
 * SuggestionsTest goes through the database: the settings, site_time and blocked_websites rows, a
 * scripted visit source and a fake clock feed get_website_suggestion and
 * dismiss_website_suggestion. It also checks what the stored dismissal list looks like after each
 * write.
 */
#include "app/suggestions.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/json.h"
#include "db/repo/settings.h"
#include "db/repo/suggestions.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

using db::DismissedSuggestion;
using db::SiteTime;
using db::WebsiteSuggestion;
using domain::BrowserDomainVisit;
using domain::BrowserVisits;

// Callers pass only well-formed stamps, because the parsed result is dereferenced directly.
UtcTime at(const std::string& rfc3339) {
    return *parse_rfc3339(rfc3339);
}

// Parameters come in the order domain, count, browser, last, but the struct is built as domain,
// count, last, browser. The defaults let most tests vary only the domain and the count.
BrowserDomainVisit visit(std::string domain, uint32_t count, std::string browser = "Chrome",
                         std::string last = "2024-05-10T08:00:00Z") {
    return {std::move(domain), count, std::move(last), std::move(browser)};
}

// The suggested domain or kind, "none" without a suggestion.
std::string domain_of(const std::optional<WebsiteSuggestion>& s) {
    return s ? s->domain : "none";
}
std::string kind_of(const std::optional<WebsiteSuggestion>& s) {
    return s ? s->kind : "none";
}

// Every row is dated 2024-05-10. The default last_seen is what a late-night pick reports as
// last_visit_at.
SiteTime site(std::string domain, int64_t seconds,
              std::string last_seen = "2024-05-10T17:00:00+00:00") {
    return {"2024-05-10", std::move(domain), seconds, std::move(last_seen)};
}

// Local time runs two hours ahead of UTC, so 19:00Z is 21:00 local.
class PickTest : public ::testing::Test {
  protected:
    // The default now is 10:00Z, which is 12:00 local and before the late-night window, so calls
    // that leave it out exercise the visit-based pick.
    std::optional<WebsiteSuggestion> pick(const std::vector<BrowserDomainVisit>& visits,
                                          const std::vector<SiteTime>& sites = {},
                                          const std::set<std::string>& blocked = {},
                                          const std::vector<DismissedSuggestion>& dismissed = {},
                                          UtcTime now = at("2024-05-10T10:00:00Z")) {
        return pick_website_suggestion(visits, sites, blocked, dismissed, now);
    }
    // Held as a member so the zone stays in force for the whole test, since the picker reads the
    // local hour.
    test::ScopedTz tz_{"<+02>-2"};
};

TEST_F(PickTest, LateNightStartsAtNineInTheEveningLocalTime) {
    std::vector<SiteTime> sites = {site("youtube.com", 5 * 3600)};
    // 18:59:59Z is 20:59:59 local, one second before the window, so even five hours of site time
    // gives nothing.
    EXPECT_EQ(pick({}, sites, {}, {}, at("2024-05-10T18:59:59Z")), std::nullopt);

    auto late = pick({}, sites, {}, {}, at("2024-05-10T19:00:00Z"));
    ASSERT_TRUE(late);
    // A late-night pick carries visit_count 0, the site's last_seen as last_visit_at, no browsers
    // and kind late_night.
    EXPECT_EQ(*late,
              (WebsiteSuggestion{"youtube.com", 0, "2024-05-10T17:00:00+00:00", {}, "late_night"}));
    EXPECT_EQ(dump_json(to_json(*late)),
              R"({"domain":"youtube.com","visit_count":0,)"
              R"("last_visit_at":"2024-05-10T17:00:00+00:00","browsers":[],"kind":"late_night"})");
}

TEST_F(PickTest, LateNightNeedsAnHourAndTakesTheLongestCandidate) {
    const UtcTime night = at("2024-05-10T20:30:00Z");
    // 3599 seconds is one short of the hour and 3600 qualifies, so the bound is inclusive.
    EXPECT_EQ(pick({}, {site("reddit.com", 3599)}, {}, {}, night), std::nullopt);
    EXPECT_EQ(domain_of(pick({}, {site("reddit.com", 3600)}, {}, {}, night)), "reddit.com");

    // example.org has the most seconds but is not a listed distracting domain, so it is skipped.
    // youtube.com and netflix.com then tie at 5000.
    std::vector<SiteTime> sites = {site("example.org", 9000), site("reddit.com", 4000),
                                   site("youtube.com", 5000), site("netflix.com", 5000)};
    EXPECT_EQ(domain_of(pick({}, sites, {}, {}, night)), "youtube.com");  // first of a tie wins
    // The forever entry applies despite its old stamp, and the snooze is only 30 minutes old. Both
    // sites drop out, leaving reddit.com at 4000.
    std::vector<DismissedSuggestion> dismissed = {
        {"youtube.com", "2020-01-01T00:00:00+00:00", "forever"},
        {"netflix.com", "2024-05-10T20:00:00+00:00", "snooze"}};
    EXPECT_EQ(domain_of(pick({}, sites, {}, dismissed, night)), "reddit.com");
    EXPECT_EQ(domain_of(pick({}, sites, {"youtube.com", "netflix.com"}, {}, night)), "reddit.com");
}

TEST_F(PickTest, LateNightWinsOverVisits) {
    auto s = pick({visit("reddit.com", 30)}, {site("youtube.com", 4000)}, {}, {},
                  at("2024-05-10T21:00:00Z"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, "late_night");
    EXPECT_EQ(s->domain, "youtube.com");
    // Before nine the same inputs suggest by visits.
    EXPECT_EQ(kind_of(pick({visit("reddit.com", 30)}, {site("youtube.com", 4000)})), "high_usage");
}

TEST_F(PickTest, VisitsMergeAcrossBrowsersAndCase) {
    // The two youtube entries merge case-insensitively: 12 + 9 = 21 visits, which reaches
    // high_usage. The first spelling is kept, and the later stamp, 09:30, is kept.
    auto s = pick({visit("example.org", 3, "Edge"),
                   visit("YouTube.com", 12, "Chrome", "2024-05-10T08:00:00Z"),
                   visit("youtube.com", 9, "Firefox", "2024-05-10T09:30:00Z")});
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (WebsiteSuggestion{
                      "YouTube.com", 21, "2024-05-10T09:30:00Z", {"Chrome"}, "high_usage"}));
    EXPECT_EQ(dump_json(to_json(*s)),
              R"({"domain":"YouTube.com","visit_count":21,"last_visit_at":"2024-05-10T09:30:00Z",)"
              R"("browsers":["Chrome"],"kind":"high_usage"})");

    // The later time is kept whichever visit carries it.
    auto earlier_last = pick({visit("reddit.com", 15, "A", "2024-05-10T11:00:00Z"),
                              visit("reddit.com", 1, "B", "2024-05-10T10:00:00Z")});
    ASSERT_TRUE(earlier_last);
    // The merged count here is 15 + 1 = 16, yet the 11:00 stamp of the first entry survives the
    // earlier stamp of the second.
    EXPECT_EQ(earlier_last->last_visit_at, "2024-05-10T11:00:00Z");
}

TEST_F(PickTest, VisitCountThresholds) {
    struct Case {
        uint32_t count;
        std::string kind;
    };
    // 20 and above gives high_usage, 10 to 19 gives high_frequency, and below 10 gives nothing.
    // The four-billion case checks a count near the uint32 top.
    for (const Case& c :
         {Case{4000000000u, "high_usage"}, Case{20, "high_usage"}, Case{19, "high_frequency"},
          Case{10, "high_frequency"}, Case{9, "none"}, Case{0, "none"}}) {
        auto s = pick({visit("twitch.tv", c.count)});
        EXPECT_EQ(kind_of(s), c.kind) << c.count;
    }
}

TEST_F(PickTest, MergedCountsSaturate) {
    // 4294967290 + 10 would overflow uint32, so the sum is clamped at 4294967295. Adding another
    // maximum keeps it there.
    auto s = pick({visit("tiktok.com", 4294967290u), visit("TIKTOK.com", 10, "Edge"),
                   visit("tiktok.com", 4294967295u)});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->visit_count, 4294967295u);
}

TEST_F(PickTest, CandidatesSkipBlockedDismissedAndUnlistedSites) {
    // Sorted by count: the unlisted and the blocked site come first and are passed over.
    auto s = pick({visit("reddit.com", 15), visit("example.org", 90), visit("youtube.com", 25)}, {},
                  {"youtube.com"});
    ASSERT_TRUE(s);
    // example.org (90) is unlisted and youtube.com (25) is blocked, so reddit.com's 15 gives a
    // high_frequency pick.
    EXPECT_EQ(s->domain, "reddit.com");
    EXPECT_EQ(s->kind, "high_frequency");

    // High usage walks on to a later candidate of 20 or more.
    s = pick({visit("youtube.com", 40), visit("reddit.com", 20), visit("x.com", 19)}, {},
             {"youtube.com"});
    // With youtube.com blocked, reddit.com's 20 reaches high_usage. x.com's 19 would only be
    // high_frequency.
    EXPECT_EQ(domain_of(s), "reddit.com");
    EXPECT_EQ(kind_of(s), "high_usage");

    // Between equal counts the domain decides.
    EXPECT_EQ(domain_of(pick({visit("x.com", 12), visit("reddit.com", 12)})), "reddit.com");

    // Neither a subdomain nor a parent of a listed name is ever suggested.
    EXPECT_EQ(pick({visit("m.youtube.com", 50), visit("steampowered.com", 50),
                    visit("ycombinator.com", 50)}),
              std::nullopt);
    // Parts of the list on a subdomain come only from site time.
    s = pick({}, {site("store.steampowered.com", 4000)}, {}, {}, at("2024-05-10T20:00:00Z"));
    // 20:00Z is 22:00 local, and the listed subdomain is suggested from site time alone.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->domain, "store.steampowered.com");
}

TEST(DistractingDomainTest, WholeNamesWithoutCase) {
    for (const char* yes : {"youtube.com", "YouTube.COM", "store.steampowered.com",
                            "news.ycombinator.com", "twitch.tv", "amazon.com"}) {
        EXPECT_TRUE(is_distracting_domain(yes)) << yes;
    }
    for (const char* no : {"", "youtube.co", "youtube.com.", "www.youtube.com", "m.youtube.com",
                           "steampowered.com", "ycombinator.com", "example.com"}) {
        EXPECT_FALSE(is_distracting_domain(no)) << no;
    }
}

TEST(DismissedTest, SnoozeLastsADayAndForeverForGood) {
    // The half-second in now shows that the one-day snooze window is compared with sub-second
    // precision.
    const UtcTime now = at("2024-05-10T12:00:00.500Z");
    struct Case {
        std::vector<DismissedSuggestion> list;
        bool dismissed;
        const char* why;
    };
    // Exactly 86400 s is expired, while 86399.9 s is still active. Offsets are normalized, so the
    // +02:00 stamp equals 12:00:01.500Z. A future stamp counts as dismissed, and an unparseable
    // stamp voids only a snooze. Domains match ignoring case but in full. Kinds match exactly, so
    // "Forever" is skipped. The first entry for the domain with a known kind decides, even when it
    // is an expired snooze.
    const Case cases[] = {
        {{{"reddit.com", "2024-05-09T12:00:01.500+00:00", "snooze"}}, true, "86399 s ago"},
        {{{"reddit.com", "2024-05-09T12:00:00.500+00:00", "snooze"}}, false, "86400 s ago"},
        {{{"reddit.com", "2024-05-09T12:00:00.600+00:00", "snooze"}}, true, "86399.9 s ago"},
        {{{"reddit.com", "2024-05-09T14:00:01.500+02:00", "snooze"}}, true, "other offset"},
        {{{"reddit.com", "2024-06-01T00:00:00+00:00", "snooze"}}, true, "future stamp"},
        {{{"reddit.com", "yesterday", "snooze"}}, false, "stamp does not parse"},
        {{{"reddit.com", "yesterday", "forever"}}, true, "forever ignores the stamp"},
        {{{"REDDIT.com", "2000-01-01T00:00:00+00:00", "forever"}}, true, "case of the entry"},
        {{{"www.reddit.com", "2024-05-10T12:00:00+00:00", "forever"}}, false, "other domain"},
        {{{"reddit.com", "2024-05-10T12:00:00+00:00", "Forever"},
          {"reddit.com", "2000-01-01T00:00:00+00:00", "snooze"}},
         false,
         "unknown kind skipped, the expired snooze decides"},
        {{{"reddit.com", "2000-01-01T00:00:00+00:00", "snooze"},
          {"reddit.com", "2000-01-01T00:00:00+00:00", "forever"}},
         false,
         "the first deciding entry wins"},
        {{}, false, "empty list"},
    };
    for (const auto& c : cases) {
        // The queried domain is itself mixed-case, so matching ignores case on both sides.
        EXPECT_EQ(is_suggestion_dismissed(c.list, "Reddit.com", now), c.dismissed) << c.why;
    }
}

TEST(DismissedTest, RemoveKeepsTheOthersInOrder) {
    std::vector<DismissedSuggestion> list = {{"a.com", "t1", "snooze"},
                                             {"B.com", "t2", "forever"},
                                             {"c.com", "t3", "snooze"},
                                             {"b.com", "t4", "snooze"}};
    // Both B.com and b.com go, because removal ignores case. The other entries keep their relative
    // order.
    auto rest = remove_dismissals_for_domain(list, "b.com");
    EXPECT_EQ(rest, (std::vector<DismissedSuggestion>{list[0], list[2]}));
}

// Today's visits as a function gives them, in place of the browsers' histories.
class ScriptedVisits final : public domain::VisitSource {
  public:
    explicit ScriptedVisits(std::function<BrowserVisits()> read) : read_(std::move(read)) {}
    // Each call runs the function afresh, which lets a test count reads or change the database in
    // the middle of a read.
    BrowserVisits today() override { return read_(); }

  private:
    std::function<BrowserVisits()> read_;
};

class SuggestionsTest : public test::DbTest {
  protected:
    void set(std::string_view key, std::string_view value) {
        auto guard = db_->lock();
        ASSERT_TRUE(db::write_setting(*guard, key, value));
    }
    std::optional<std::string> stored_list() {
        auto guard = db_->lock();
        // A failed read and an absent key both come out as nullopt.
        return db::read_setting(*guard, db::kSettingDismissedSuggestions).value_or(std::nullopt);
    }
    std::vector<DismissedSuggestion> dismissals() {
        auto guard = db_->lock();
        return db::read_dismissed_suggestions(*guard);
    }
    // A history source that counts its reads.
    ScriptedVisits source(std::vector<BrowserDomainVisit> visits) {
        // The visits are captured by value, so the returned source does not depend on the caller's
        // vector. Each read bumps history_reads_.
        return ScriptedVisits([this, visits] {
            ++history_reads_;
            return BrowserVisits{visits, {{"Chrome", "/x/History", "locked"}}};
        });
    }

    // In UTC, clock times equal local times, and the noon start is outside the late-night window.
    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_{at("2024-05-10T12:00:00Z")};
    int history_reads_ = 0;
};

TEST_F(SuggestionsTest, SettingTurnsSuggestionsOnOrOffWithoutReadingHistory) {
    auto visits = source({visit("reddit.com", 25)});
    // With no stored setting, suggestions are on and the history is read once.
    EXPECT_EQ(domain_of(get_website_suggestion(db_, &visits)), "reddit.com");  // key absent
    for (const char* on : {"1", "true"}) {
        set(db::kSettingAutoSuggestEnabled, on);
        EXPECT_TRUE(get_website_suggestion(db_, &visits)) << on;
    }
    // One read from the absent-key call plus one for each of "1" and "true".
    EXPECT_EQ(history_reads_, 3);

    for (const char* off : {"false", "0", "True", "", " 1"}) {
        set(db::kSettingAutoSuggestEnabled, off);
        // Only exactly "1" or "true" turn suggestions on. "True", the empty string and " 1" turn
        // them off.
        EXPECT_EQ(get_website_suggestion(db_, &visits), std::nullopt) << off;
    }
    // The count stays at 3, so a disabled setting returns before the visit source is touched.
    EXPECT_EQ(history_reads_, 3);

    // A value that cannot be read counts as on.
    exec("UPDATE app_settings SET value = x'31' WHERE key = 'auto_suggest_enabled'");
    // The value is stored as an SQLite blob literal rather than text, and the test expects it to
    // count as on.
    EXPECT_TRUE(get_website_suggestion(db_, &visits));
}

TEST_F(SuggestionsTest, ReadsTodaysSitesBlocklistAndDismissals) {
    // 21:30Z is late night in UTC. hulu.com's row belongs to the previous date, so it is ignored
    // despite its 90000 seconds.
    clock_.set("2024-05-10T21:30:00Z");
    exec(
        "INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES "
        "('2024-05-10', 'youtube.com', 7000, '2024-05-10T21:29:00+00:00'), "
        "('2024-05-10', 'netflix.com', 6000, '2024-05-10T21:00:00+00:00'), "
        "('2024-05-10', 'twitch.tv', 5000, '2024-05-10T20:00:00+00:00'), "
        "('2024-05-09', 'hulu.com', 90000, '2024-05-09T23:00:00+00:00')");
    exec(
        "INSERT INTO blocked_websites (domain, added_at) VALUES "
        "('YouTube.com', '2024-05-01T10:00:00+00:00'), "
        "('www.netflix.com', '2024-05-01T10:00:00+00:00')");
    auto visits = source({});

    // A blocklist row in other letters excludes a site, one for a subdomain does not.
    auto s = get_website_suggestion(db_, &visits);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->domain, "netflix.com");
    EXPECT_EQ(s->last_visit_at, "2024-05-10T21:00:00+00:00");
    // Without a history source today's site time still counts.
    EXPECT_EQ(domain_of(get_website_suggestion(db_, nullptr)), "netflix.com");

    // The call returns the size of the stored list. Dismissing "Netflix.com" removes netflix.com,
    // so twitch.tv at 5000 comes next.
    ASSERT_EQ(dismiss_website_suggestion(db_, "Netflix.com", "snooze").value_or(0), 1u);
    EXPECT_EQ(domain_of(get_website_suggestion(db_, &visits)), "twitch.tv");

    // An unreadable blocklist counts as empty.
    exec("INSERT INTO blocked_websites (domain, added_at) VALUES ('x.com', 'yesterday')");
    // The unparseable added_at makes the blocklist read as empty, so youtube.com's 7000 seconds
    // win again.
    EXPECT_EQ(domain_of(get_website_suggestion(db_, &visits)), "youtube.com");
}

TEST_F(SuggestionsTest, HistoryIsReadWithTheLockReleased) {
    // The reader takes the lock itself (a held lock would abort here), and what it
    // changes is seen by the second hold.
    ScriptedVisits visits([this] {
        EXPECT_EQ(dismiss_website_suggestion(db_, "reddit.com", "forever").value_or(0), 1u);
        // reddit.com's 30 visits would give high_usage, but the dismissal written during the read
        // is honoured, leaving x.com at 12.
        return BrowserVisits{{visit("reddit.com", 30), visit("x.com", 12)}, {}};
    });
    auto s = get_website_suggestion(db_, &visits);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->domain, "x.com");
}

TEST_F(SuggestionsTest, DismissingRecordsOneEntryPerDomain) {
    // The return value is the length of the stored list after the write.
    ASSERT_EQ(dismiss_website_suggestion(db_, "reddit.com", "snooze").value_or(0), 1u);
    clock_.set("2024-05-10T13:00:00.250Z");
    ASSERT_EQ(dismiss_website_suggestion(db_, "x.com", "forever").value_or(0), 2u);
    // The count stays 2. The earlier reddit.com entry is replaced by one appended at the end, with
    // the new kind and stamp, and the domain is stored lowercased.
    ASSERT_EQ(dismiss_website_suggestion(db_, "REDDIT.com", "forever").value_or(0), 2u);
    EXPECT_EQ(
        stored_list(),
        R"([{"domain":"x.com","dismissed_at":"2024-05-10T13:00:00.250+00:00","kind":"forever"},)"
        R"({"domain":"reddit.com","dismissed_at":"2024-05-10T13:00:00.250+00:00","kind":"forever"}])");

    // Not trimmed, not checked: an empty domain is recorded as it is.
    EXPECT_EQ(dismiss_website_suggestion(db_, "", "snooze").value_or(0), 3u);
}

TEST_F(SuggestionsTest, BadKindIsRefusedAndChangesNothing) {
    ASSERT_TRUE(dismiss_website_suggestion(db_, "reddit.com", "snooze"));
    auto before = stored_list();
    // Kinds are matched exactly: wrong case, an unknown word, empty and a leading space are all
    // refused.
    for (const char* kind : {"Snooze", "never", "", " forever"}) {
        auto r = dismiss_website_suggestion(db_, "x.com", kind);
        ASSERT_FALSE(r.has_value()) << kind;
        EXPECT_EQ(r.error().display(),
                  std::string("invalid input: kind must be snooze or forever, got ") + kind);
    }
    // A refused call leaves the stored list byte for byte as it was.
    EXPECT_EQ(stored_list(), before);
}

TEST_F(SuggestionsTest, AnUnreadableStoredListCountsAsEmpty) {
    auto visits = source({visit("reddit.com", 25)});
    // One value is not JSON at all, and the other is an entry without dismissed_at. Both read as
    // an empty list, so reddit.com is still suggested.
    for (const char* bad : {"not json", R"([{"domain":"reddit.com","kind":"forever"}])"}) {
        set(db::kSettingDismissedSuggestions, bad);
        EXPECT_TRUE(dismissals().empty()) << bad;
        EXPECT_EQ(domain_of(get_website_suggestion(db_, &visits)), "reddit.com") << bad;
    }
    exec("UPDATE app_settings SET value = x'5b5d' WHERE key = 'dismissed_website_suggestions'");
    EXPECT_TRUE(dismissals().empty());

    // Dismissing on top of an unreadable list starts a fresh list of one instead of failing.
    EXPECT_EQ(dismiss_website_suggestion(db_, "x.com", "snooze").value_or(0), 1u);
    EXPECT_EQ(dismissals().size(), 1u);
}

}  // namespace
}  // namespace quorvel::app
