/*
 * Turns the lists of days with a visit or a completed focus session into streak records. The
 * current run counts back from today, or from yesterday when today has no entry. The longest run
 * is found by sorting the days and walking them once. Only front() depends on the list's own
 * order; both run counts look the days up or sort them.
 */
#include "app/streaks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "common/time.h"
#include "db/repo/streaks.h"

namespace quorvel::app {

namespace {

// `days` holds "%Y-%m-%d" texts, newest first. Days are matched as texts, so an
// entry that is not a well-formed day never extends the run.
int64_t current_run(const std::vector<std::string>& days) {
    if (days.empty()) return 0;
    std::unordered_set<std::string> present(days.begin(), days.end());
    CivilDate day = local_now().date;
    // A today with no entry does not break the streak yet: counting starts from yesterday, so a
    // run that ended yesterday still counts.
    if (present.count(format_ymd(day)) == 0) day = add_days(day, -1);
    int64_t run = 0;
    while (present.count(format_ymd(day)) != 0) {
        ++run;
        day = add_days(day, -1);
    }
    return run;
}

int64_t longest_run(std::vector<std::string> days) {
    // Zero-padded %Y-%m-%d texts sort in date order. An entry that does not parse is skipped
    // without resetting the run or moving `previous`. Example: days ending in 01, 02, 04, 05, 06
    // give runs 1, 2, 1, 2, 3, so longest is 3.
    std::sort(days.begin(), days.end());
    int64_t longest = 0;
    int64_t run = 0;
    std::optional<CivilDate> previous;
    for (const auto& text : days) {
        auto date = parse_ymd(text);
        if (!date) continue;
        run = previous && add_days(*previous, 1) == *date ? run + 1 : 1;
        longest = std::max(longest, run);
        previous = date;
    }
    return longest;
}

}  // namespace

Result<db::VisitStreak> get_visit_streak(db::Connection& conn) {
    QV_TRY(auto days, db::list_visit_days(conn));
    db::VisitStreak streak;
    if (days.empty()) return streak;
    // The newest entry, given the newest-first order.
    streak.last_visit_date = days.front();
    streak.days = current_run(days);
    streak.longest_days = longest_run(days);
    return streak;
}

Result<db::FocusStreak> get_focus_streak(db::Connection& conn) {
    QV_TRY(auto days, db::list_completed_focus_days(conn));
    db::FocusStreak streak;
    if (days.empty()) return streak;
    streak.last_session_date = days.front();
    streak.days = current_run(days);
    return streak;
}

}  // namespace quorvel::app
