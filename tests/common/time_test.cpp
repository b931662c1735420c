/*
 * Checks the RFC 3339 reader and writer and the civil-date and clock helpers. parse_rfc3339 turns
 * a reading with any offset into a UTC instant, or into a fault that describe() names.
 * format_rfc3339 writes an instant with +00:00 (Stored) or Z (Zulu). The clock test drives
 * today_ymd and its neighbours from a FakeClock under several ScopedTz time zones.
 */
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
    // Fractions are written in 3, 6 or 9 digits, the fewest that hold the value: .100000000
    // becomes .100 and .5 becomes .500. Lower-case t and z are read, and so is a space as
    // separator. 00:30-01:30 is 02:00 UTC, and a leap second at 23:59:60 reads as the next second.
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
    // The text's shape is checked before its ranges: the last case has an impossible February 30
    // but is described by its trailing junk.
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
    // 2024 is a leap year, unlike the 2023 case above.
    EXPECT_TRUE(parse_rfc3339("2024-02-29T10:00:00Z").has_value());
}

// Only instants in the UTC years 0000..9999 can be written back in four digits;
// an offset or a leap second may carry a reading just past either end.
TEST(Rfc3339Test, InstantsOutsideTheWritableYearsAreOutOfRange) {
    struct Case {
        const char* in;
        const char* stored;  // nullptr: refused as out of range
    };
    // The range is checked on the UTC instant, not on the written fields. For example,
    // 9999-12-31T23:59:60+00:01 is 10000-01-01T00:00:00 locally, which is one minute ahead of UTC,
    // so it lands on 9999-12-31T23:59:00Z and is kept.
    const Case cases[] = {
        // The first writable second, and readings that land on or after it.
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00"},
        {"0000-01-01T00:00:00-00:01", "0000-01-01T00:01:00+00:00"},
        {"0000-01-01T00:01:00+00:01", "0000-01-01T00:00:00+00:00"},
        {"0000-01-01T23:59:00+23:59", "0000-01-01T00:00:00+00:00"},
        // Readings whose offset moves them back into year -1.
        {"0000-01-01T00:00:00+00:01", nullptr},
        {"0000-01-01T00:00:59.999999999+00:01", nullptr},
        {"0000-01-01T23:58:59+23:59", nullptr},
        // The last writable instant, and readings that land on or before it.
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999+00:00"},
        {"9999-12-31T23:59:59+00:01", "9999-12-31T23:58:59+00:00"},
        {"9999-12-31T23:58:59-00:01", "9999-12-31T23:59:59+00:00"},
        {"9999-12-31T23:59:60+00:01", "9999-12-31T23:59:00+00:00"},
        {"9999-12-31T00:00:59-23:59", "9999-12-31T23:59:59+00:00"},
        // Readings that a negative offset or a leap second moves into year 10000.
        {"9999-12-31T23:59:60Z", nullptr},
        {"9999-12-31T23:59:60.5-00:00", nullptr},
        {"9999-12-31T23:59:00-00:01", nullptr},
        {"9999-12-31T00:01:00-23:59", nullptr},
        {"9999-12-31T23:59:60-00:01", nullptr},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        if (c.stored == nullptr) {
            // The streamed message is built only when the assertion fails, which is when t holds a
            // value, so *t is read only then.
            ASSERT_FALSE(t.has_value())
                << c.in << " read as " << format_rfc3339(*t, OffsetStyle::Stored);
            EXPECT_EQ(describe(t.error()), "input is out of range") << c.in;
            continue;
        }
        ASSERT_TRUE(t.has_value()) << c.in << ": " << describe(t.error());
        EXPECT_EQ(format_rfc3339(*t, OffsetStyle::Stored), c.stored) << c.in;
        EXPECT_EQ(parse_rfc3339(c.stored).value(), *t) << c.in;
    }
    // Faults met earlier still win over the range.
    EXPECT_EQ(describe(parse_rfc3339("9999-12-31T23:59:60Zx").error()), "trailing input");
    EXPECT_EQ(describe(parse_rfc3339("0000-01-01T00:00:00+00:01 ").error()), "trailing input");
}

// format_ymd pads to four-two-two digits, and parse_ymd takes only that form, with a real day and
// nothing after it. add_days crosses year ends and leap days. weekday_monday0 counts Monday as 0
// and Sunday as 6. days_from_civil and civil_from_days count days from 1970-01-01 in both
// directions.
TEST(CivilDateTest, YmdRoundTripsAndSteps) {
    EXPECT_EQ(format_ymd({2024, 3, 9}), "2024-03-09");
    EXPECT_EQ(parse_ymd("2024-03-09"), (CivilDate{2024, 3, 9}));
    for (const char* bad : {"2024-3-9", "2024-02-30", "24-03-09", "2024-03-09 ", "abcd-ef-gh"}) {
        EXPECT_FALSE(parse_ymd(bad).has_value()) << bad;
    }
    EXPECT_EQ(add_days({2024, 12, 31}, 1), (CivilDate{2025, 1, 1}));
    EXPECT_EQ(add_days({2024, 3, 1}, -1), (CivilDate{2024, 2, 29}));
    // 2024 has 366 days, so going back 365 from 2025-01-01 lands on January 2.
    EXPECT_EQ(add_days({2025, 1, 1}, -365), (CivilDate{2024, 1, 2}));
    EXPECT_EQ(weekday_monday0({2024, 5, 6}), 0);   // a Monday
    EXPECT_EQ(weekday_monday0({2024, 5, 12}), 6);  // a Sunday
    EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
    EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
}

TEST(ClockTest, TodayFollowsTheLocalTimeZone) {
    test::FakeClock clock;
    // All the clock readings below see 23:30 UTC on May 1.
    clock.set("2024-05-01T23:30:00Z");
    {
        test::ScopedTz tz("UTC0");
        EXPECT_EQ(today_ymd(), "2024-05-01");
    }
    {
        // At 23:30 UTC, UTC+2 is 01:30 the next day, and that day's local midnight is 22:00 UTC on
        // May 1.
        test::ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");  // UTC+2 in May
        EXPECT_EQ(today_ymd(), "2024-05-02");
        EXPECT_EQ(local_now().hour, 1);
        auto midnight = local_midnight_unix({2024, 5, 2});
        ASSERT_TRUE(midnight.has_value());
        EXPECT_EQ(format_rfc3339({*midnight, 0}, OffsetStyle::Zulu), "2024-05-01T22:00:00Z");
    }
    {
        // Five hours behind UTC it is still 18:30 on May 1.
        test::ScopedTz tz("EST5");
        EXPECT_EQ(today_ymd(), "2024-05-01");
    }
    // Outside the zones, now_rfc3339 writes the clock's instant in UTC with the +00:00 offset, and
    // unix_now is its whole seconds.
    EXPECT_EQ(now_rfc3339(), "2024-05-01T23:30:00+00:00");
    EXPECT_EQ(unix_now(), parse_rfc3339("2024-05-01T23:30:00Z")->seconds);
}

}  // namespace
}  // namespace quorvel
