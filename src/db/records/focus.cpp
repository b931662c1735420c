/*
 * Turns focus profile and session rows into records and records into JSON by walking each record's
 * field table, so columns, members and keys share one list.
 */
#include "db/records/focus.h"

namespace quorvel::db {

Result<FocusProfile> focus_profile_from_row(const Row& row) {
    // The first column that fails to read returns its error instead of a partly filled record.
    return read_fields<FocusProfile>(row, kFocusProfileFields);
}

Result<FocusSession> focus_session_from_row(const Row& row) {
    return read_fields<FocusSession>(row, kFocusSessionFields);
}

Json to_json(const FocusProfile& profile) {
    return fields_json(profile, kFocusProfileFields);
}

Json to_json(const FocusSession& session) {
    return fields_json(session, kFocusSessionFields);
}

}  // namespace quorvel::db
