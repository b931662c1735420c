/*
 * Checks that a favicon result without an image serializes as its domain, an empty data_url and
 * zero size.
 */
#include "domain/browser_favicons/favicon_result.h"

#include <gtest/gtest.h>

namespace quorvel::domain {
namespace {

TEST(FaviconResultJsonTest, IsAlwaysEmpty) {
    EXPECT_EQ(dump_json(to_json(FaviconResult{"example.com", "", 0, 0})),
              R"({"domain":"example.com","data_url":"","width":0,"height":0})");
}

}  // namespace
}  // namespace quorvel::domain
