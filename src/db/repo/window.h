// The n-days window of the range reports: n = 1 below 2, else at most 365;
// it runs from today minus (n - 1) days to today, both ends included.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace quorvel::db {

struct DayWindow {
    std::string first;  // "%Y-%m-%d"
    std::string last;   // today
};

int64_t clamp_n_days(int64_t n_days);

// Reads today from today_ymd(). Fails with Invalid "end date: {}" should today's
// text not parse back.
Result<DayWindow> n_days_window(int64_t n_days);

}  // namespace quorvel::db
