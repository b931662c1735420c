/*
 * Reads the days that streaks are counted from: stored visit dates, and each distinct local start
 * day of a completed focus session, newest first.
 */
#include "db/repo/streaks.h"

namespace quorvel::db {

Result<std::vector<std::string>> list_visit_days(Connection& conn) {
    return conn.query_list("SELECT date FROM app_visits ORDER BY date DESC",
                           column<std::string>(0));
}

Result<std::vector<std::string>> list_completed_focus_days(Connection& conn) {
    return conn.query_list(
        "SELECT DISTINCT date(started_at, 'localtime') AS d "
        "FROM focus_sessions WHERE completed = 1 ORDER BY d DESC",
        column<std::string>(0));
}

}  // namespace quorvel::db
