// Calendar dates, UTC instants, RFC 3339 text and the local time zone.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quorvel {

// An instant: whole seconds since the Unix epoch plus nanoseconds (0..999,999,999).
struct UtcTime {
    int64_t seconds = 0;
    uint32_t nanos = 0;
    auto operator<=>(const UtcTime&) const = default;
};

// How RFC 3339 text writes the UTC offset: stored instants use "+00:00", the page gets "Z".
enum class OffsetStyle { Stored, Zulu };

// "2024-05-01T10:00:00.120+00:00": the fraction only when not zero, with the fewest
// of 3, 6 or 9 digits that are exact.
std::string format_rfc3339(UtcTime time, OffsetStyle style);

// The parser's faults, reported by the first one met while reading left to right.
enum class TimeParseError { TooShort, TooLong, Invalid, OutOfRange };
std::string_view describe(TimeParseError error);

// Any offset ("Z", "z" or +hh:mm / -hh:mm), separator "T", "t" or a blank; answers
// the same instant in UTC. OutOfRange also when that instant, after the offset and
// any leap second, falls outside the UTC years 0000..9999 that format_rfc3339 writes.
Result<UtcTime, TimeParseError> parse_rfc3339(std::string_view text);

// A proleptic Gregorian calendar day.
struct CivilDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    auto operator<=>(const CivilDate&) const = default;
};

int64_t days_from_civil(CivilDate date);
CivilDate civil_from_days(int64_t days);
bool is_valid_date(int year, int month, int day);
CivilDate add_days(CivilDate date, int64_t days);
// 0 = Monday .. 6 = Sunday, the bit order of the day masks.
int weekday_monday0(CivilDate date);

// "%Y-%m-%d" with a four-digit year, two-digit month and day.
std::string format_ymd(CivilDate date);
// Reads exactly "YYYY-MM-DD" naming a real day.
std::optional<CivilDate> parse_ymd(std::string_view text);

// A local wall-clock reading in the process's time zone (TZ).
struct LocalDateTime {
    CivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    uint32_t nanos = 0;
    int weekday = 0;  // 0 = Monday
    int64_t utc_offset_seconds = 0;
};

// Local date and time of an instant; none when the time zone cannot represent it.
std::optional<LocalDateTime> to_local(UtcTime time);
// The instant of local midnight at the start of a day; none when it does not exist.
std::optional<int64_t> local_midnight_unix(CivilDate date);

// When a lock ends (Unix ms), in local time: "14:30" when that is the day of
// `now_ms`, else "Mon 14:30".
std::string lock_end_text(int64_t until_ms, int64_t now_ms);

}  // namespace quorvel
