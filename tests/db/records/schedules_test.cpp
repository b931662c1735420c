// When a schedule is live: the one test the page, the rule engine and the
// monitor share.
#include "db/records/schedules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::db {
namespace {

// Bit 0 of the days mask is Monday. 127 sets all seven bits, and 64 is the Sunday bit, as the
// Sunday case below uses.
constexpr int64_t kMonday = 1;

// Positional fields: id 1, name "rule", enabled, days mask, start and end in minutes of the day,
// app ids JSON "[]", then optional first and last dates as YYYY-MM-DD text.
Schedule schedule(int64_t days, int64_t start, int64_t end,
                  std::optional<std::string> first = std::nullopt,
                  std::optional<std::string> last = std::nullopt) {
    return Schedule{1, "rule", true, days, start, end, "[]", std::move(first), std::move(last)};
}

// A local moment from "YYYY-MM-DD" and the time of day; the weekday follows the date.
LocalDateTime at(const std::string& ymd, int hour, int minute) {
    LocalDateTime t;
    // The parse result is dereferenced unchecked, so every date written in these cases must be
    // valid.
    t.date = *parse_ymd(ymd);
    t.weekday = weekday_monday0(t.date);
    t.hour = hour;
    t.minute = minute;
    return t;
}

// Start is inclusive and end exclusive. When start is after end the window runs overnight. Its
// early-morning part is checked against the current weekday's bit but reports the previous date as
// the window day. When start equals end the schedule is never live.
TEST(ScheduleLiveTest, DaysHoursMidnightAndDateRanges) {
    // 2025-03-10 is a Monday, 2025-03-11 a Tuesday, 2025-03-16 a Sunday.
    struct Case {
        const char* what;
        Schedule s;
        LocalDateTime when;
        std::optional<std::string> window_day;  // none: not live
    };
    // Monday only, 22:00 to 06:00, which is 1320 and 360 minutes.
    const Schedule night = schedule(kMonday, 22 * 60, 6 * 60);
    const Case cases[] = {
        {"day window, start inclusive", schedule(127, 540, 1020), at("2025-03-16", 9, 0),
         "2025-03-16"},
        {"day window, end exclusive", schedule(127, 540, 1020), at("2025-03-16", 17, 0), {}},
        {"day window, before start", schedule(127, 540, 1020), at("2025-03-16", 8, 59), {}},
        {"day not in the mask", schedule(kMonday, 540, 1020), at("2025-03-11", 10, 0), {}},
        {"empty mask runs on no day", schedule(0, 540, 1020), at("2025-03-10", 10, 0), {}},
        {"overnight, evening part on its own day", night, at("2025-03-10", 23, 30), "2025-03-10"},
        {"overnight, just before midnight", night, at("2025-03-10", 23, 59), "2025-03-10"},
        {"overnight, the early part counts on today's bit", night, at("2025-03-10", 5, 0),
         "2025-03-09"},
        {"overnight, at midnight on today's bit", night, at("2025-03-10", 0, 0), "2025-03-09"},
        {"overnight, end exclusive", night, at("2025-03-10", 6, 0), {}},
        {"overnight, Tuesday morning is not Monday's", night, at("2025-03-11", 3, 0), {}},
        {"overnight, Sunday night does not run into Monday",
         schedule(64, 22 * 60, 6 * 60),
         at("2025-03-10", 1, 0),
         {}},
        {"overnight, between end and start", night, at("2025-03-10", 12, 0), {}},
        {"start equal to end never runs", schedule(127, 600, 600), at("2025-03-10", 10, 0), {}},
        {"first day of the range", schedule(127, 540, 1020, "2025-03-10"), at("2025-03-10", 9, 0),
         "2025-03-10"},
        {"before the range", schedule(127, 540, 1020, "2025-03-11"), at("2025-03-10", 9, 0), {}},
        {"last day of the range", schedule(127, 540, 1020, {}, "2025-03-10"),
         at("2025-03-10", 16, 59), "2025-03-10"},
        {"after the range", schedule(127, 540, 1020, {}, "2025-03-09"), at("2025-03-10", 9, 0), {}},
        {"overnight early part on the range's first day",
         schedule(kMonday, 22 * 60, 6 * 60, "2025-03-10", "2025-03-10"), at("2025-03-10", 3, 0),
         "2025-03-09"},
        {"overnight early part the day after the range",
         schedule(127, 22 * 60, 6 * 60, "2025-03-10", "2025-03-10"),
         at("2025-03-11", 3, 0),
         {}},
        {"unreadable range end bounds nothing", schedule(127, 540, 1020, {}, "next year"),
         at("2025-03-10", 9, 0), "2025-03-10"},
        {"unreadable range start bounds nothing", schedule(127, 540, 1020, "2025-3-1"),
         at("2025-03-10", 9, 0), "2025-03-10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto day = live_window_day(c.s, c.when);
        // ASSERT keeps format_ymd from running on a result the case did not expect.
        ASSERT_EQ(day.has_value(), c.window_day.has_value());
        if (day) {
            EXPECT_EQ(format_ymd(*day), *c.window_day);
        }
        // is_schedule_live must agree with live_window_day having a value. The disabled copy
        // checks that enabled overrides every window.
        EXPECT_EQ(is_schedule_live(c.s, c.when), c.window_day.has_value());
        Schedule off = c.s;
        off.enabled = false;
        EXPECT_FALSE(is_schedule_live(off, c.when));
    }
}

// Only integer elements of a top-level JSON array count, in their order. Strings, floats and nulls
// are dropped. Empty, non-array or malformed text yields an empty list rather than an error.
TEST(ScheduleLiveTest, AppIdsAreTheIntegersOfAJsonArray) {
    struct Case {
        std::string json;
        std::vector<int64_t> ids;
    };
    const Case cases[] = {
        {"[3, 1, 2]", {3, 1, 2}},
        {R"([4, "5", 6.5, null, 7])", {4, 7}},
        {"[]", {}},
        {"", {}},
        {"{\"id\": 1}", {}},
        {"[1,", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The window is irrelevant here; only app_ids_json varies.
        Schedule s = schedule(127, 0, 60);
        s.app_ids_json = c.json;
        EXPECT_EQ(schedule_app_ids(s), c.ids);
    }
}

}  // namespace
}  // namespace quorvel::db
