#include "common/time.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "support/clock.h"

namespace quorvel {
namespace {

TEST(Rfc3339Test, ParsesOffsetsToUtcAndWritesFewestFractionDigits) {
    struct Case {
        const char* in;
        const char* stored;
        const char* zulu;
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T12:00:00.120+02:00", "2024-05-01T10:00:00.120+00:00",
         "2024-05-01T10:00:00.120Z"},
        {"2024-05-01T10:00:00.000001Z", "2024-05-01T10:00:00.000001+00:00",
         "2024-05-01T10:00:00.000001Z"},
        {"2024-05-01T10:00:00.123456789z", "2024-05-01T10:00:00.123456789+00:00",
         "2024-05-01T10:00:00.123456789Z"},
        {"2024-05-01T10:00:00.100000000Z", "2024-05-01T10:00:00.100+00:00",
         "2024-05-01T10:00:00.100Z"},
        {"2024-05-01t00:30:00-01:30", "2024-05-01T02:00:00+00:00", "2024-05-01T02:00:00Z"},
        {"2024-01-01 00:00:00+05:00", "2023-12-31T19:00:00+00:00", "2023-12-31T19:00:00Z"},
        {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00+00:00", "2017-01-01T00:00:00Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500+00:00", "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        ASSERT_TRUE(t.has_value()) << c.in;
        EXPECT_EQ(format_rfc3339(*t, OffsetStyle::Stored), c.stored) << c.in;
        EXPECT_EQ(format_rfc3339(*t, OffsetStyle::Zulu), c.zulu) << c.in;
        // What was written reads back as the same instant.
        EXPECT_EQ(parse_rfc3339(c.stored).value(), *t);
    }
}

TEST(Rfc3339Test, FaultsAreDescribedByTheFirstOneMet) {
    struct Case {
        const char* in;
        const char* description;
    };
    const Case cases[] = {
        {"", "premature end of input"},
        {"2024-05-01", "premature end of input"},
        {"2024-05-01T10:00", "premature end of input"},
        {"2024-05-01T10:00:00", "premature end of input"},
        {"2024-05-01T10:00:00.", "premature end of input"},
        {"2024-05-01T10:00:00+01", "premature end of input"},
        {"2024-05-01T10:00:00Zx", "trailing input"},
        {"2024-05-01T10:00:00+00:00 ", "trailing input"},
        {"yesterday", "input contains invalid characters"},
        {"2024/05/01T10:00:00Z", "input contains invalid characters"},
        {"2024-05-01X10:00:00Z", "input contains invalid characters"},
        {"2024-05-01T10:00:00.xZ", "input contains invalid characters"},
        {"2024-05-01T10:00:00#00:00", "input contains invalid characters"},
        {"2024-13-01T10:00:00Z", "input is out of range"},
        {"2024-05-01T24:00:00Z", "input is out of range"},
        {"2024-05-01T10:60:00Z", "input is out of range"},
        {"2024-02-30T10:00:00Z", "input is out of range"},
        {"2023-02-29T10:00:00Z", "input is out of range"},
        {"2024-05-01T10:00:00+24:00", "input is out of range"},
        {"2024-02-30T10:00:00Zjunk", "trailing input"},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        ASSERT_FALSE(t.has_value()) << c.in;
        EXPECT_EQ(describe(t.error()), c.description) << c.in;
    }
    EXPECT_TRUE(parse_rfc3339("2024-02-29T10:00:00Z").has_value());
}

TEST(CivilDateTest, YmdRoundTripsAndSteps) {
    EXPECT_EQ(format_ymd({2024, 3, 9}), "2024-03-09");
    EXPECT_EQ(parse_ymd("2024-03-09"), (CivilDate{2024, 3, 9}));
    for (const char* bad : {"2024-3-9", "2024-02-30", "24-03-09", "2024-03-09 ", "abcd-ef-gh"}) {
        EXPECT_FALSE(parse_ymd(bad).has_value()) << bad;
    }
    EXPECT_EQ(add_days({2024, 12, 31}, 1), (CivilDate{2025, 1, 1}));
    EXPECT_EQ(add_days({2024, 3, 1}, -1), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(add_days({2025, 1, 1}, -365), (CivilDate{2024, 1, 2}));
    EXPECT_EQ(weekday_monday0({2024, 5, 6}), 0);   // a Monday
    EXPECT_EQ(weekday_monday0({2024, 5, 12}), 6);  // a Sunday
    EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
    EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
}

TEST(ClockTest, TodayFollowsTheLocalTimeZone) {
    test::FakeClock clock;
    clock.set("2024-05-01T23:30:00Z");
    {
        test::ScopedTz tz("UTC0");
        EXPECT_EQ(today_ymd(), "2024-05-01");
    }
    {
        test::ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");  // UTC+2 in May
        EXPECT_EQ(today_ymd(), "2024-05-02");
        EXPECT_EQ(local_now().hour, 1);
        auto midnight = local_midnight_unix({2024, 5, 2});
        ASSERT_TRUE(midnight.has_value());
        EXPECT_EQ(format_rfc3339({*midnight, 0}, OffsetStyle::Zulu), "2024-05-01T22:00:00Z");
    }
    {
        test::ScopedTz tz("EST5");
        EXPECT_EQ(today_ymd(), "2024-05-01");
    }
    EXPECT_EQ(now_rfc3339(), "2024-05-01T23:30:00+00:00");
    EXPECT_EQ(unix_now(), parse_rfc3339("2024-05-01T23:30:00Z")->seconds);
}

}  // namespace
}  // namespace quorvel
