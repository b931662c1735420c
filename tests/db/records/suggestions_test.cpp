/*
 * Checks parse_dismissed_suggestions, which turns the stored JSON array into DismissedSuggestion
 * values (domain, dismissed_at, kind) or returns nullopt. Keys may come in any order and extra
 * keys of any shape are ignored. Any other deviation rejects the whole text.
 */
#include "db/records/suggestions.h"

#include <gtest/gtest.h>

namespace quorvel::db {
namespace {

TEST(DismissedSuggestionsTest, StoredListIsReadStrictly) {
    auto read = parse_dismissed_suggestions(
        R"([{"domain":"a.com","extra":{"kind":1,"domain":[]},"dismissed_at":"t","kind":"snooze"},)"
        R"({"kind":"forever","dismissed_at":"u","domain":"b.com","n":null}])");
    ASSERT_TRUE(read);
    // Array order is kept. The extra nested "extra" object and the "n" null are ignored.
    EXPECT_EQ(*read, (std::vector<DismissedSuggestion>{{"a.com", "t", "snooze"},
                                                       {"b.com", "u", "forever"}}));
    EXPECT_EQ(parse_dismissed_suggestions("[]"), std::vector<DismissedSuggestion>{});

    // Each is rejected outright: not an array, a missing kind, a repeated key, a wrong value type,
    // an element that is not an object, trailing text, or a truncated array.
    for (const char* bad : {
             "",
             "not json",
             "{}",
             "null",
             R"("[]")",
             R"([{"domain":"a.com","dismissed_at":"t"}])",
             R"([{"domain":"a.com","dismissed_at":"t","kind":"snooze","domain":"b.com"}])",
             R"([{"domain":"a.com","dismissed_at":"t","kind":1}])",
             R"([{"domain":null,"dismissed_at":"t","kind":"snooze"}])",
             R"([{"domain":["a.com"],"dismissed_at":"t","kind":"snooze"}])",
             R"([["a.com","t","snooze"]])",
             R"([{"domain":"a.com","dismissed_at":"t","kind":"snooze"},1])",
             R"([{"domain":"a.com","dismissed_at":"t","kind":"snooze"}] [])",
             R"([{"domain":"a.com","dismissed_at":"t","kind":"snooze"})",
         }) {
        EXPECT_EQ(parse_dismissed_suggestions(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace quorvel::db
