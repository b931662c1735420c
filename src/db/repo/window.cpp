/*
 * Computes the date window for range reports from today's date, clamping the requested day count
 * first.
 */
#include "db/repo/window.h"

#include <fmt/format.h>

#include "common/clock.h"
#include "common/time.h"

namespace quorvel::db {

int64_t clamp_n_days(int64_t n_days) {
    // Example: 0 and 1 give 1, 7 gives 7, 1000 gives 365.
    return n_days < 2 ? 1 : std::min<int64_t>(n_days, 365);
}

Result<DayWindow> n_days_window(int64_t n_days) {
    std::string today = today_ymd();
    auto parsed = parse_ymd(today);
    if (!parsed) return AppError::invalid(fmt::format("end date: input is out of range"));
    CivilDate first = add_days(*parsed, -(clamp_n_days(n_days) - 1));
    return DayWindow{format_ymd(first), today};
}

}  // namespace quorvel::db
