/*
 * Writes the visit and focus streaks as JSON through their key tables.
 */
#include "db/records/streaks.h"

namespace quorvel::db {

Json to_json(const VisitStreak& streak) {
    return fields_json(streak, kVisitStreakFields);
}

Json to_json(const FocusStreak& streak) {
    return fields_json(streak, kFocusStreakFields);
}

}  // namespace quorvel::db
