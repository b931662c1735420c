/*
 * Stores focus-session rows for the page and keeps the focus-active setting in step with them.
 * Both public functions parse the caller's RFC 3339 texts through parse_argument before taking the
 * database lock. They then write the row and the flag inside one transaction that commits only
 * when both writes succeed.
 */
#include "app/focus_sessions.h"

#include <fmt/format.h>

#include "common/time.h"
#include "db/repo/focus_sessions.h"
#include "db/repo/settings.h"

namespace quorvel::app {

namespace {

// Wraps a parser failure as an Invalid error that starts with the argument's name, such as
// "ended_at: " followed by the parser's description, so the page can tell which field was
// rejected.
Result<UtcTime> parse_argument(std::string_view name, std::string_view text) {
    auto parsed = parse_rfc3339(text);
    if (!parsed) return AppError::invalid(fmt::format("{}: {}", name, describe(parsed.error())));
    return *parsed;
}

}  // namespace

Result<db::FocusSession> insert_focus_session(const db::DbHandle& db, std::string_view started_at,
                                              const std::optional<std::string>& ended_at,
                                              int64_t duration_seconds,
                                              std::string_view session_type, bool completed,
                                              std::optional<int64_t> profile_id,
                                              const std::optional<std::string>& mode) {
    // started_at and ended_at start empty and are filled by the parses below; an absent ended_at
    // stays empty, which is what makes the stored row an open session.
    db::FocusSessionFields fields{
        {}, {}, duration_seconds, std::string(session_type), completed, profile_id, mode};
    QV_TRY(fields.started_at, parse_argument("started_at", started_at));
    if (ended_at) {
        QV_TRY(fields.ended_at, parse_argument("ended_at", *ended_at));
    }
    // Both texts are parsed before this point, so a malformed one fails without the lock ever
    // being taken.
    auto guard = db->lock();
    QV_TRY(db::Transaction tx, db::Transaction::begin(*guard));
    QV_TRY(db::FocusSession session, db::create_focus_session(*guard, fields));
    // A row stored with its end is a session that is already over: focus is not on.
    QV_CHECK(
        db::write_setting(*guard, db::kSettingFocusActive, session.ended_at ? "false" : "true"));
    QV_CHECK(tx.commit());
    return session;
}

Result<db::FocusSession> complete_focus_session(const db::DbHandle& db, int64_t id,
                                                std::string_view ended_at, int64_t duration_seconds,
                                                bool completed) {
    QV_TRY(UtcTime end, parse_argument("ended_at", ended_at));
    auto guard = db->lock();
    QV_TRY(db::Transaction tx, db::Transaction::begin(*guard));
    QV_TRY(db::FocusSession session,
           db::finish_focus_session(*guard, id, end, duration_seconds, completed));
    // If finish_focus_session fails, QV_TRY returns before this write and the uncommitted
    // transaction leaves the flag as it was.
    QV_CHECK(db::write_setting(*guard, db::kSettingFocusActive, "false"));
    QV_CHECK(tx.commit());
    return session;
}

}  // namespace quorvel::app
