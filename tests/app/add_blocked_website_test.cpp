/*
 * Tests the blocked-website add command against the test database. A domain typed with mixed case
 * and surrounding whitespace is stored trimmed and lower-cased. Adding the same domain again
 * leaves one row that keeps its first timestamp. Malformed input returns an Invalid error and
 * stores nothing. The fake clock fixes the stored time, and the UTC zone fixes its formatted text.
 */
#include <gtest/gtest.h>

#include "app/commands/site_commands.h"
#include "db/repo/sites.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

class AddBlockedWebsiteTest : public test::DbTest {
  protected:
    // Reads every stored row under the database lock. A failed read is reported and returns an
    // empty list, so the caller's size check fails instead of the test crashing.
    std::vector<db::BlockedWebsite> blocked() {
        auto guard = db_->lock();
        auto r = db::list_blocked_websites(*guard);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(std::vector<db::BlockedWebsite>{});
    }

    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_{*parse_rfc3339("2024-05-10T12:00:00Z")};
};

TEST_F(AddBlockedWebsiteTest, AddCommandStoresTheNormalFormOnceWithTheFirstStamp) {
    ASSERT_TRUE(add_blocked_website(db_, "  WWW.Example.COM \t"));
    // An hour passes before the repeat add. The expected stamp is still 12:00, so the repeat must
    // not rewrite added_at.
    clock_.advance_seconds(3600);
    ASSERT_TRUE(add_blocked_website(db_, "www.example.com"));

    auto rows = blocked();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].domain, "www.example.com");
    EXPECT_EQ(format_rfc3339(rows[0].added_at, OffsetStyle::Zulu), "2024-05-10T12:00:00Z");
}

TEST_F(AddBlockedWebsiteTest, AddCommandRefusesUnusableDomainsAndStoresNothing) {
    const std::vector<std::string> bad_forms = {
        "example", "a..com", "-a.com", "exa mple.com", "", "  ", std::string(250, 'a') + ".com"};
    for (const auto& bad : bad_forms) {
        auto r = add_blocked_website(db_, bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid) << bad;
    }
    // The quoted text in the message is the input after trimming.
    auto r = add_blocked_website(db_, "  bad domain  ");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "invalid input: \"bad domain\" is not a valid domain — use something like "
              "example.com");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites"), 0);
}

}  // namespace
}  // namespace quorvel::app
