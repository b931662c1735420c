/*
 * Converts between UTC instants, civil dates, RFC 3339 and YYYY-MM-DD text, and the process's
 * local time zone. Rfc3339Reader walks the text once with a single cursor: each helper consumes
 * its field and returns the first fault, and read() turns the fields into seconds through
 * days_from_civil. Formatting goes the other way with floor_div and civil_from_days, so instants
 * before 1970 split into a date and a non-negative time of day. Local time comes from the C
 * library's localtime_r and mktime, which follow TZ, and lock_end_text builds on to_local.
 */
#include "common/time.h"

#include <ctime>

#include <fmt/format.h>

namespace quorvel {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z.
constexpr int64_t kFirstWritableSecond = -719528 * kSecondsPerDay;
constexpr int64_t kPastLastWritableSecond = 2932897 * kSecondsPerDay;

// Rounds toward negative infinity, unlike C++ division. floor_div(-1, 86400) is -1, so one second
// before the epoch formats as 1969-12-31T23:59:59.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string fraction_digits(uint32_t nanos) {
    if (nanos == 0) return {};
    // Trailing zero groups are dropped three digits at a time: 120000000 gives ".120", 5000 gives
    // ".000005", 1500 gives ".000001500".
    if (nanos % 1000000 == 0) return fmt::format(".{:03}", nanos / 1000000);
    if (nanos % 1000 == 0) return fmt::format(".{:06}", nanos / 1000);
    return fmt::format(".{:09}", nanos);
}

// Reads the RFC 3339 text field by field, failing at the first fault.
class Rfc3339Reader {
  public:
    explicit Rfc3339Reader(std::string_view text) : s_(text) {}

    Result<UtcTime, TimeParseError> read() {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        uint32_t nanos = 0;
        int64_t offset = 0;
        // Each step returns at once, so "2024-13" reports OutOfRange for the month before noticing
        // that the text is cut short.
        if (auto e = digits(4, year, 0, 9999)) return *e;
        if (auto e = literal('-')) return *e;
        if (auto e = digits(2, month, 1, 12)) return *e;
        if (auto e = literal('-')) return *e;
        if (auto e = digits(2, day, 1, 31)) return *e;
        if (at_end()) return TimeParseError::TooShort;
        char sep = s_[pos_];
        if (sep != 'T' && sep != 't' && sep != ' ') return TimeParseError::Invalid;
        ++pos_;
        if (auto e = digits(2, hour, 0, 23)) return *e;
        if (auto e = literal(':')) return *e;
        if (auto e = digits(2, minute, 0, 59)) return *e;
        if (auto e = literal(':')) return *e;
        // 60 is a leap second; it reads as the first second of the next minute.
        if (auto e = digits(2, second, 0, 60)) return *e;
        if (!at_end() && s_[pos_] == '.') {
            ++pos_;
            if (auto e = fraction(nanos)) return *e;
        }
        if (auto e = zone(offset)) return *e;
        if (!at_end()) return TimeParseError::TooLong;
        // The day is checked against its month only after the whole text has been read.
        // "2023-02-30T00:00:00Z" passes every field check and fails here as OutOfRange.
        if (!is_valid_date(year, month, day)) return TimeParseError::OutOfRange;
        int64_t days = days_from_civil({year, month, day});
        // Subtracting the offset gives UTC: 10:00:00+02:00 becomes 08:00:00, and second 60 simply
        // adds one more second.
        int64_t secs = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset;
        // An offset or a leap second can carry the instant out of the years that
        // format_rfc3339 writes with four digits; such text could not be stored
        // and read back, so it is refused here rather than by a later write.
        if (secs < kFirstWritableSecond || secs >= kPastLastWritableSecond) {
            return TimeParseError::OutOfRange;
        }
        return UtcTime{secs, nanos};
    }

  private:
    bool at_end() const { return pos_ >= s_.size(); }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::optional<TimeParseError> digits(int count, int& out, int lo, int hi) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_end()) return TimeParseError::TooShort;
            char c = s_[pos_];
            if (!is_digit(c)) return TimeParseError::Invalid;
            value = value * 10 + (c - '0');
            ++pos_;
        }
        if (value < lo || value > hi) return TimeParseError::OutOfRange;
        out = value;
        return std::nullopt;
    }

    std::optional<TimeParseError> literal(char expected) {
        if (at_end()) return TimeParseError::TooShort;
        if (s_[pos_] != expected) return TimeParseError::Invalid;
        ++pos_;
        return std::nullopt;
    }

    // At least one digit; digits beyond the ninth are read and dropped.
    std::optional<TimeParseError> fraction(uint32_t& nanos) {
        if (at_end()) return TimeParseError::TooShort;
        if (!is_digit(s_[pos_])) return TimeParseError::Invalid;
        uint32_t value = 0;
        int used = 0;
        while (!at_end() && is_digit(s_[pos_])) {
            if (used < 9) {
                value = value * 10 + static_cast<uint32_t>(s_[pos_] - '0');
                ++used;
            }
            ++pos_;
        }
        // Fewer than nine digits are scaled up: ".12" reads 12 with two digits used, then seven
        // multiplications give 120000000.
        for (; used < 9; ++used) value *= 10;
        nanos = value;
        return std::nullopt;
    }

    std::optional<TimeParseError> zone(int64_t& offset) {
        if (at_end()) return TimeParseError::TooShort;
        char c = s_[pos_];
        if (c == 'Z' || c == 'z') {
            ++pos_;
            offset = 0;
            return std::nullopt;
        }
        if (c != '+' && c != '-') return TimeParseError::Invalid;
        ++pos_;
        int hours = 0, minutes = 0;
        // Offset hours are held to 0..23 and minutes to 0..59 by the same digits() range check
        // used for the time of day.
        if (auto e = digits(2, hours, 0, 23)) return e;
        if (auto e = literal(':')) return e;
        if (auto e = digits(2, minutes, 0, 59)) return e;
        offset = (hours * 3600 + minutes * 60) * (c == '-' ? -1 : 1);
        return std::nullopt;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace

std::string format_rfc3339(UtcTime time, OffsetStyle style) {
    int64_t days = floor_div(time.seconds, kSecondsPerDay);
    int64_t rem = time.seconds - days * kSecondsPerDay;
    CivilDate d = civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", d.year, d.month, d.day,
                       rem / 3600, (rem / 60) % 60, rem % 60, fraction_digits(time.nanos),
                       style == OffsetStyle::Zulu ? "Z" : "+00:00");
}

std::string_view describe(TimeParseError error) {
    switch (error) {
        case TimeParseError::TooShort:
            return "premature end of input";
        case TimeParseError::TooLong:
            return "trailing input";
        case TimeParseError::Invalid:
            return "input contains invalid characters";
        case TimeParseError::OutOfRange:
            return "input is out of range";
    }
    // Reached only for a value outside the four enumerators.
    return "input contains invalid characters";
}

Result<UtcTime, TimeParseError> parse_rfc3339(std::string_view text) {
    return Rfc3339Reader(text).read();
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t days_from_civil(CivilDate date) {
    // Years are counted from March, so a leap day falls at the end of a year; era is the 400-year
    // cycle of 146097 days. Tracing 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    int64_t m = date.month;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t days) {
    days += 719468;
    int64_t era = floor_div(days, 146097);
    int64_t doe = days - era * 146097;
    // This is the inverse of days_from_civil: 0 gives back 1970-01-01. floor_div keeps negative
    // day counts in the right era.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

bool is_valid_date(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000-02-29 is valid, 1900-02-29 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= max;
}

CivilDate add_days(CivilDate date, int64_t days) {
    return civil_from_days(days_from_civil(date) + days);
}

int weekday_monday0(CivilDate date) {
    // 1970-01-01 was a Thursday (3 when Monday is 0).
    int64_t w = (days_from_civil(date) + 3) % 7;
    // The C++ remainder of a negative count is negative, hence the +7. Day -4 gives -1, which maps
    // to 6: Sunday, 1969-12-28.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

std::string format_ymd(CivilDate date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<CivilDate> parse_ymd(std::string_view text) {
    // Length and dash positions are checked first. num then answers -1 for any non-digit, so
    // "2024-1a-01" fails before the calendar check.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto num = [&](size_t from, size_t len) -> int {
        int v = 0;
        for (size_t i = from; i < from + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 0 || m < 0 || d < 0 || !is_valid_date(y, m, d)) return std::nullopt;
    return CivilDate{y, m, d};
}

std::optional<LocalDateTime> to_local(UtcTime time) {
    time_t t = static_cast<time_t>(time.seconds);
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    LocalDateTime out;
    out.date = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.nanos = time.nanos;
    // tm_wday counts Sunday as 0; adding 6 mod 7 makes Monday 0 and Sunday 6, matching
    // weekday_monday0.
    out.weekday = (tm.tm_wday + 6) % 7;
    out.utc_offset_seconds = tm.tm_gmtoff;
    return out;
}

std::optional<int64_t> local_midnight_unix(CivilDate date) {
    struct tm tm {};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    // A negative tm_isdst lets mktime decide whether daylight saving applies at that local
    // midnight.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // mktime signals failure with -1. That value is accepted as an instant only when the date is
    // in December 1969.
    if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11)) return std::nullopt;
    return static_cast<int64_t>(t);
}

std::string lock_end_text(int64_t until_ms, int64_t now_ms) {
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Milliseconds are floored to whole seconds. A failed conversion of the end gives an empty
    // string, while a failed conversion of now falls through to the weekday form.
    auto until = to_local(UtcTime{floor_div(until_ms, 1000), 0});
    auto now = to_local(UtcTime{floor_div(now_ms, 1000), 0});
    if (!until) return "";
    if (now && now->date == until->date)
        return fmt::format("{:02}:{:02}", until->hour, until->minute);
    return fmt::format("{} {:02}:{:02}", kDays[until->weekday], until->hour, until->minute);
}

}  // namespace quorvel
