/*
 * Website commands driven through DispatchTest's ok and call helpers, which send a command name
 * and JSON arguments and return its value or error text. The tests check the add, list and delete
 * round trip, and that suggestions read today's visits only through services_.visits.
 */
#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/dispatch.h"

namespace quorvel::app {
namespace {

using test::DispatchTest;

// Today's visits as a browser would report them, counting the reads.
class CountingVisits final : public domain::VisitSource {
  public:
    // reads_ refers to the test's counter, which goes up on each today() call.
    explicit CountingVisits(int& reads) : reads_(reads) {}
    domain::BrowserVisits today() override {
        ++reads_;
        return domain::BrowserVisits{{{"reddit.com", 25, "2024-05-01T09:00:00Z", "Firefox"}}, {}};
    }

  private:
    int& reads_;
};

// Added domains are trimmed and lowercased. An invalid one is rejected with the text shown, a
// listed entry gets the clock's time as added_at and a null unblocked_until, and deleting id 1
// empties the list.
TEST_F(DispatchTest, BlockedWebsitesRoundTripThroughCommands) {
    test::FakeClock clock;
    clock.set("2024-05-01T10:00:00Z");
    EXPECT_TRUE(ok("add_blocked_website", R"({"domain": "  News.Example.COM "})").value.is_null());
    auto bad = call("add_blocked_website", R"({"domain": " not a domain "})");
    EXPECT_EQ(
        bad.text(),
        "invalid input: \"not a domain\" is not a valid domain — use something like example.com");
    auto list = ok("list_blocked_websites");
    EXPECT_EQ(
        dump_json(list.value),
        R"([{"id":1,"domain":"news.example.com","added_at":"2024-05-01T10:00:00Z","unblocked_until":null}])");
    ok("delete_blocked_website", R"({"id": 1})");
    EXPECT_EQ(dump_json(ok("list_blocked_websites").value), "[]");
}

// One suggestion reads the visits once. With auto_suggest_enabled set to "false", the command
// returns null without reading again, so the count stays 1.
TEST_F(DispatchTest, SuggestionsReadVisitsOnlyThroughTheEnvironmentsSource) {
    test::ScopedTz tz("UTC0");
    test::FakeClock clock;
    clock.set("2024-05-01T10:00:00Z");
    int reads = 0;
    // The visit source is replaced so the test can count reads.
    services_.visits = std::make_unique<CountingVisits>(reads);
    auto suggestion = ok("get_website_suggestion");
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(suggestion.value.is_object()) << dump_json(suggestion.value);
    EXPECT_EQ(suggestion.value["domain"], "reddit.com");
    ok("set_setting", R"({"key": "auto_suggest_enabled", "value": "false"})");
    EXPECT_TRUE(ok("get_website_suggestion").value.is_null());
    EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace quorvel::app
