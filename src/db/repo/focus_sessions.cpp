/*
 * Writes and reads focus_sessions rows, turning each instant into its stored text form through
 * stored before binding. A new session may already carry an end. finish_focus_session later sets
 * end, length and completion, and both writers re-read the row, so callers see the stored values.
 */
#include "db/repo/focus_sessions.h"

#include <fmt/format.h>

namespace quorvel::db {

namespace {

const std::string kSessionColumns = column_list(kFocusSessionFields);
const std::string kListSessions =
    fmt::format("SELECT {} FROM focus_sessions ORDER BY started_at DESC", kSessionColumns);
const std::string kGetSession =
    fmt::format("SELECT {} FROM focus_sessions WHERE id = ?1", kSessionColumns);

Result<FocusSession> get_focus_session(Connection& conn, int64_t id) {
    return conn.query_row(kGetSession, focus_session_from_row, id);
}

// Every instant this file writes goes through here, so started_at and ended_at share one text
// form.
std::string stored(UtcTime time) {
    return format_rfc3339(time, OffsetStyle::Stored);
}

}  // namespace

Result<std::vector<FocusSession>> list_focus_sessions(Connection& conn) {
    return conn.query_list(kListSessions, focus_session_from_row);
}

Result<FocusSession> create_focus_session(Connection& conn, const FocusSessionFields& f) {
    std::optional<std::string> ended_text;
    // ended_text stays empty when the session has no end yet.
    if (f.ended_at) ended_text = stored(*f.ended_at);
    QV_CHECK(conn.execute(
        "INSERT INTO focus_sessions (started_at, ended_at, duration_seconds, session_type, "
        "completed, profile_id, mode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        stored(f.started_at), ended_text, f.duration_seconds, f.session_type, f.completed,
        f.profile_id, f.mode));
    return get_focus_session(conn, conn.last_insert_rowid());
}

Result<FocusSession> finish_focus_session(Connection& conn, int64_t id, UtcTime ended_at,
                                          int64_t duration_seconds, bool completed) {
    QV_TRY(int64_t changed,
           conn.execute("UPDATE focus_sessions SET ended_at = ?1, duration_seconds = ?2, "
                        "completed = ?3 WHERE id = ?4",
                        stored(ended_at), duration_seconds, completed, id));
    // Zero changed rows means no session has the id, and nothing was written.
    if (changed == 0) {
        return AppError::not_found(fmt::format("no focus_session with id {} to complete", id));
    }
    return get_focus_session(conn, id);
}

}  // namespace quorvel::db
