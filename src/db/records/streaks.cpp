#include "db/records/streaks.h"

namespace quorvel::db {

Json to_json(const VisitStreak& streak) {
    Json j = Json::object();
    j["days"] = streak.days;
    j["longest_days"] = streak.longest_days;
    j["last_visit_date"] = json_or_null(streak.last_visit_date);
    return j;
}

Json to_json(const FocusStreak& streak) {
    Json j = Json::object();
    j["days"] = streak.days;
    j["last_session_date"] = json_or_null(streak.last_session_date);
    return j;
}

}  // namespace quorvel::db
