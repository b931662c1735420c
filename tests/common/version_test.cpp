/*
 * Checks parse_semver against strings that must and must not parse, reads back the fields of one
 * full version, and checks compare_semver's ordering across a chain of versions plus
 * build-metadata and identifier cases. The cmp helper parses both arguments and dereferences the
 * results, so the ordering test only feeds it strings that the parsing test accepts.
 */
#include "common/version.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SemVerTest, ParsesOnlyStrictVersions) {
    // The good inputs cover prerelease identifiers made of digits, letters and hyphens, build
    // metadata with or without a prerelease, and a very large major that must still fit.
    for (const char* good :
         {"0.3.2", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
          "1.0.0-alpha+001", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0-x-y-z.--",
          "18446744073709551615.0.0"}) {
        EXPECT_TRUE(parse_semver(good).has_value()) << good;
    }
    // The bad inputs are fewer or more than three core parts, a prefix, leading zeros in a core
    // part or a numeric prerelease identifier, empty prerelease or build parts, empty identifiers
    // between dots, characters other than letters, digits and hyphen, surrounding spaces, signs,
    // and a major one above the largest good one.
    for (const char* bad : {"",
                            "1",
                            "1.2",
                            "1.2.3.4",
                            "v1.2.3",
                            "01.2.3",
                            "1.02.3",
                            "1.2.03",
                            "1.2.3-",
                            "1.2.3-01",
                            "1.2.3-a..b",
                            "1.2.3+",
                            "1.2.3+a..b",
                            "1.2.3-a_b",
                            " 1.2.3",
                            "1.2.3 ",
                            "-1.2.3",
                            "1.2.-3",
                            "18446744073709551616.0.0",
                            "1.2.3-Ω"}) {
        EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
    }
    // The prerelease is split on dots into identifiers, while the build metadata stays one string
    // with its dot.
    auto v = parse_semver("1.22.333-rc.1+build.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 22u);
    EXPECT_EQ(v->patch, 333u);
    EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "build.5");
}

// Both optionals are dereferenced unchecked, so each argument must be a version that parses.
int cmp(const char* a, const char* b) {
    return compare_semver(*parse_semver(a), *parse_semver(b));
}

// 0.3.10 after 0.3.2 and 10.0.0 after 2.0.0 show that core parts compare as numbers, not text, and
// beta.11 after beta.2 shows the same for prerelease parts.
TEST(SemVerTest, OrdersByPrecedence) {
    // Each version precedes the next one.
    const char* chain[] = {"0.3.1",
                           "0.3.2-rc.1",
                           "0.3.2",
                           "0.3.10",
                           "1.0.0-alpha",
                           "1.0.0-alpha.1",
                           "1.0.0-alpha.beta",
                           "1.0.0-beta",
                           "1.0.0-beta.2",
                           "1.0.0-beta.11",
                           "1.0.0-rc.1",
                           "1.0.0",
                           "1.0.1",
                           "1.1.0",
                           "2.0.0",
                           "10.0.0"};
    // With 16 entries this checks 120 pairs in both directions plus 16 self-comparisons, and only
    // the sign of each result is asserted.
    for (size_t i = 0; i < std::size(chain); ++i) {
        EXPECT_EQ(cmp(chain[i], chain[i]), 0) << chain[i];
        for (size_t j = i + 1; j < std::size(chain); ++j) {
            EXPECT_LT(cmp(chain[i], chain[j]), 0) << chain[i] << " < " << chain[j];
            EXPECT_GT(cmp(chain[j], chain[i]), 0) << chain[j] << " > " << chain[i];
        }
    }
    // Build metadata plays no part.
    EXPECT_EQ(cmp("1.0.0+a", "1.0.0+b"), 0);
    // Metadata is ignored even when only one side carries it.
    EXPECT_EQ(cmp("1.0.0-rc.1+a", "1.0.0-rc.1"), 0);
    // Numeric identifiers compare as numbers, and before alphanumeric ones.
    EXPECT_LT(cmp("1.0.0-2", "1.0.0-10"), 0);
    EXPECT_LT(cmp("1.0.0-99", "1.0.0-a"), 0);
}

}  // namespace
}  // namespace quorvel
