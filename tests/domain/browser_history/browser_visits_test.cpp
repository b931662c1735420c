/*
 * Checks the JSON form of BrowserVisits: visits and read errors become two arrays of objects with
 * their keys in a fixed order.
 */
#include "domain/browser_history/browser_visits.h"

#include <gtest/gtest.h>

namespace quorvel::domain {
namespace {

TEST(BrowserVisitsJsonTest, VisitsAndErrorsKeyByKey) {
    // 4294967295 is the largest 32-bit unsigned count, and the é checks that non-ASCII text passes
    // through.
    BrowserVisits visits{{{"example.com", 4294967295u, "2024-05-01T10:00:00Z", "Chrome"},
                          {"t\u00e9st.org", 0, "2024-05-01T09:00:00Z", "Edge"}},
                         {{"Firefox", "C:\\Users\\a\\places.sqlite", "database is locked"}}};
    EXPECT_EQ(dump_json(to_json(visits)),
              R"({"visits":[{"domain":"example.com","visit_count":4294967295,)"
              R"("last_visit_at":"2024-05-01T10:00:00Z","browser":"Chrome"},)"
              "{\"domain\":\"t\u00e9st.org\",\"visit_count\":0,"
              R"("last_visit_at":"2024-05-01T09:00:00Z","browser":"Edge"}],)"
              R"("errors":[{"browser":"Firefox","path":"C:\\Users\\a\\places.sqlite",)"
              R"("reason":"database is locked"}]})");
    // An empty result still carries both keys, each with an empty array.
    EXPECT_EQ(dump_json(to_json(BrowserVisits{})), R"({"visits":[],"errors":[]})");
}

}  // namespace
}  // namespace quorvel::domain
