/*
 * Tests the blocked-website list and the site-time reports. The fixture sets the time zone to UTC
 * and fixes the clock at 2024-05-10 12:00Z. site() writes site_time rows directly, with a default
 * last_seen_at. The tests cover exact-text domains and deletes, the list's order and time format,
 * failure on a bad added_at, the 60-second floor on today's rows, ordering and limits, and the
 * difference between range sums (which floor each day) and summaries (which floor the total).
 */
#include "db/repo/sites.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

class SitesTest : public test::DbTest {
  protected:
    std::vector<BlockedWebsite> blocked() {
        auto guard = db_->lock();
        auto r = list_blocked_websites(*guard);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(std::vector<BlockedWebsite>{});
    }
    std::vector<std::string> blocked_domains() {
        std::vector<std::string> out;
        for (const auto& row : blocked()) out.push_back(row.domain);
        return out;
    }
    void add(std::string_view domain) {
        auto guard = db_->lock();
        auto r = add_blocked_website(*guard, domain);
        ASSERT_TRUE(r.has_value()) << r.error().display();
    }
    void site(const std::string& date, const std::string& domain, int64_t seconds,
              const std::string& last_seen = "2024-05-01T10:00:00+00:00") {
        exec("INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES ('" + date +
             "', '" + domain + "', " + std::to_string(seconds) + ", '" + last_seen + "')");
    }
    std::vector<std::string> domains_of(const std::vector<SiteTime>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.domain);
        return out;
    }

    // The reports' reads of today (2024-05-10), each under its own hold of the lock.
    Result<std::vector<SiteTime>> today_sites(int64_t limit) {
        auto guard = db_->lock();
        return list_site_time_for_date(*guard, "2024-05-10", limit);
    }
    Result<int64_t> today_total() {
        auto guard = db_->lock();
        return total_site_seconds_for_date(*guard, "2024-05-10");
    }
    Result<std::vector<SiteSummary>> summaries(std::string_view today, std::string_view start,
                                               int64_t limit) {
        auto guard = db_->lock();
        return site_summaries_between(*guard, today, start, limit);
    }
    Result<void> delete_domain(std::string_view domain) {
        auto guard = db_->lock();
        return delete_blocked_website(*guard, domain);
    }

    // POSIX TZ text for UTC, held for the life of the fixture.
    test::ScopedTz tz_{"UTC0"};
    // Fixed "now", for any read that asks the clock.
    test::FakeClock clock_{*parse_rfc3339("2024-05-10T12:00:00Z")};
};

using Domains = std::vector<std::string>;

TEST_F(SitesTest, RepositoryKeepsCaseDifferentDomainsApartAndDeletesByExactText) {
    add("example.com");
    // Adding a domain that is already present succeeds without a second row. A domain that differs
    // only in case is a new row, so three adds leave 2 rows.
    add("example.com");
    add("Example.com");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites"), 2);

    // Deletes that differ in case or have a trailing space match nothing but still succeed, as
    // does a delete of a domain never added.
    ASSERT_TRUE(delete_domain("EXAMPLE.COM"));
    ASSERT_TRUE(delete_domain("example.com "));
    ASSERT_TRUE(delete_domain("never-added.org"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites"), 2);

    ASSERT_TRUE(delete_domain("Example.com"));
    EXPECT_EQ(blocked_domains(), Domains{"example.com"});
}

TEST_F(SitesTest, DeleteByDomainWorksPastAnUnreadableListAndReportsItsOwnFailure) {
    // A row the list cannot map no longer stops the delete from happening.
    exec("INSERT INTO blocked_websites (domain, added_at) VALUES ('a.com', 'yesterday')");
    ASSERT_TRUE(delete_domain("a.com"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites"), 0);

    add("b.com");
    // The trigger makes every delete abort. The repository passes on the database's message, and
    // the row stays.
    exec(
        "CREATE TRIGGER keep_rows BEFORE DELETE ON blocked_websites "
        "BEGIN SELECT RAISE(ABORT, 'rows are kept'); END");
    auto r = delete_domain("b.com");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "database error: rows are kept");
    EXPECT_EQ(blocked_domains(), Domains{"b.com"});
}

TEST_F(SitesTest, ListIgnoresAsciiCaseInItsOrder) {
    add("b.com");
    add("A.com");
    add("c.com");
    EXPECT_EQ(blocked_domains(), (Domains{"A.com", "b.com", "c.com"}));
}

TEST_F(SitesTest, AddedAtGoesOutInUtcWithZ) {
    // Row 2's 12:00:00.120+02:00 becomes 10:00:00.120Z: the offset is taken away and the
    // milliseconds are kept. Row 1 has no fraction and gets none.
    exec(
        "INSERT INTO blocked_websites (id, domain, added_at) VALUES "
        "(1, 'a.com', '2024-05-01T10:00:00+00:00'), "
        "(2, 'b.com', '2024-05-01T12:00:00.120+02:00')");
    auto rows = blocked();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(
        dump_json(to_json(rows[0])),
        R"({"id":1,"domain":"a.com","added_at":"2024-05-01T10:00:00Z","unblocked_until":null})");
    EXPECT_EQ(
        dump_json(to_json(rows[1])),
        R"({"id":2,"domain":"b.com","added_at":"2024-05-01T10:00:00.120Z","unblocked_until":null})");
}

TEST_F(SitesTest, AnAddedAtThatIsNotRfc3339FailsTheWholeList) {
    add("a.com");
    // One unreadable added_at makes the whole list fail with a conversion error, not just that
    // row.
    exec("INSERT INTO blocked_websites (domain, added_at) VALUES ('b.com', 'yesterday')");
    auto guard = db_->lock();
    auto r = list_blocked_websites(*guard);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
    EXPECT_EQ(r.error().display(),
              "database error: Conversion error from type Text at index: 0, input contains "
              "invalid characters");
}

// 59 seconds is under the floor and 60 is not, so only long.com lists. The total still counts
// both, 59 + 60 = 119, and leaves out the other day.
TEST_F(SitesTest, TodaysSitesFloorEachRowAtSixtySecondsButTheTotalCountsAll) {
    site("2024-05-10", "short.com", 59);
    site("2024-05-10", "long.com", 60);
    site("2024-05-09", "yesterday.com", 500);

    auto today = today_sites(10);
    ASSERT_TRUE(today.has_value()) << today.error().display();
    EXPECT_EQ(domains_of(*today), Domains{"long.com"});
    EXPECT_EQ(today_total().value_or(-1), 119);

    auto guard = db_->lock();
    // A date with no rows totals 0, not an error.
    EXPECT_EQ(total_site_seconds_for_date(*guard, "2024-05-08").value_or(-1), 0);
}

// d.com is under the floor. a.com and b.com tie at 300 and order by domain. A limit of -1 gives
// every row and 0 gives none.
TEST_F(SitesTest, TodaysSitesOrderByTimeThenDomainAndHonourTheLimit) {
    site("2024-05-10", "b.com", 300);
    site("2024-05-10", "a.com", 300);
    site("2024-05-10", "c.com", 900);
    site("2024-05-10", "d.com", 10);

    EXPECT_EQ(domains_of(today_sites(-1).value()), (Domains{"c.com", "a.com", "b.com"}));
    EXPECT_EQ(domains_of(today_sites(2).value()), (Domains{"c.com", "a.com"}));
    EXPECT_TRUE(today_sites(0).value().empty());

    auto rows = today_sites(1).value();
    // last_seen_at comes back as the stored text, with +00:00 and not Z.
    EXPECT_EQ(dump_json(to_json(rows.at(0))),
              R"({"date":"2024-05-10","domain":"c.com","seconds":900,)"
              R"("last_seen_at":"2024-05-01T10:00:00+00:00"})");
}

TEST_F(SitesTest, RangeSumFloorsDaysWhileSummariesFloorTheTotal) {
    for (const char* day : {"2024-05-08", "2024-05-09", "2024-05-10"}) site(day, "drip.com", 50);
    site("2024-05-08", "big.com", 100, "2024-05-08T09:00:00+00:00");
    site("2024-05-10", "big.com", 200, "2024-05-10T11:00:00+00:00");
    site("2024-05-09", "big.com", 30, "2024-05-09T23:00:00+00:00");

    auto sums = [&] {
        auto guard = db_->lock();
        return sum_site_time_range(*guard, "2024-05-08", "2024-05-10", 50);
    }();
    ASSERT_TRUE(sums.has_value()) << sums.error().display();
    ASSERT_EQ(sums->size(), 1u);
    EXPECT_EQ(sums->at(0), (SiteTime{"2024-05-10", "big.com", 300, "2024-05-10T11:00:00+00:00"}));

    auto listed = summaries("2024-05-10", "2024-05-08", 50);
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->at(0),
              (SiteSummary{"big.com", 330, 200, 3, "2024-05-10", "2024-05-10T11:00:00+00:00"}));
    EXPECT_EQ(listed->at(1),
              (SiteSummary{"drip.com", 150, 50, 3, "2024-05-10", "2024-05-01T10:00:00+00:00"}));
    EXPECT_EQ(dump_json(to_json(listed->at(1))),
              R"({"domain":"drip.com","total_seconds":150,"today_seconds":50,"days_active":3,)"
              R"("last_date":"2024-05-10","last_seen_at":"2024-05-01T10:00:00+00:00"})");
}

// a.com and b.com tie at 120 and order by domain. a.com's 900 after today and b.com's 900 before
// the start are left out, so a.com totals 120 with 0 today. A limit of 0 gives an empty list.
TEST_F(SitesTest, SummariesBreakTiesByDomainAndCountNothingOutsideTheWindow) {
    site("2024-05-09", "b.com", 120);
    site("2024-05-09", "a.com", 120);
    site("2024-05-11", "a.com", 900);  // after "today"
    site("2024-05-07", "b.com", 900);  // before the start

    auto rows = summaries("2024-05-10", "2024-05-08", -1).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].domain, "a.com");
    EXPECT_EQ(rows[1].domain, "b.com");
    EXPECT_EQ(rows[0].total_seconds, 120);
    EXPECT_EQ(rows[0].today_seconds, 0);
    EXPECT_TRUE(summaries("2024-05-10", "2024-05-08", 0).value().empty());
}

}  // namespace
}  // namespace quorvel::db
