#include "db/records/focus.h"

#include <fmt/format.h>

#include "common/clock.h"
#include "common/text.h"
#include "db/instant.h"

namespace quorvel::db {

namespace {

Json instant_json(const UtcTime& time) {
    return format_rfc3339(time, OffsetStyle::Zulu);
}

Json instant_json(const std::optional<UtcTime>& time) {
    return time ? instant_json(*time) : Json(nullptr);
}

}  // namespace

Result<FocusProfile> focus_profile_from_row(const Row& row) {
    QV_TRY(auto created_at, row.get<std::string>("created_at"));
    QV_TRY(auto last_used_at, row.get<std::optional<std::string>>("last_used_at"));
    FocusProfile p;
    QV_TRY(p.id, row.get<int64_t>("id"));
    QV_TRY(p.name, row.get<std::string>("name"));
    QV_TRY(p.description, row.get<std::optional<std::string>>("description"));
    QV_TRY(p.mode, row.get<std::string>("mode"));
    QV_TRY(p.duration_minutes, row.get<int64_t>("duration_minutes"));
    QV_TRY(p.break_minutes, row.get<int64_t>("break_minutes"));
    QV_TRY(p.cycles, row.get<int64_t>("cycles"));
    QV_TRY(p.blocked_app_ids_json, row.get<std::string>("blocked_app_ids_json"));
    QV_TRY(p.blocked_sites_json, row.get<std::string>("blocked_sites_json"));
    QV_TRY(p.apply_blocks, row.get<bool>("apply_blocks"));
    // A damaged creation time is not worth losing the profile over.
    auto created = parse_rfc3339_utc(created_at);
    p.created_at = created ? *created : now_utc();
    if (last_used_at) {
        QV_TRY(p.last_used_at, parse_rfc3339_utc(*last_used_at));
    }
    return p;
}

Result<FocusSession> focus_session_from_row(const Row& row) {
    QV_TRY(auto started_at, row.get<std::string>(1));
    QV_TRY(auto ended_at, row.get<std::optional<std::string>>(2));
    FocusSession s;
    QV_TRY(s.id, row.get<int64_t>(0));
    QV_TRY(s.started_at, parse_rfc3339_utc(started_at));
    if (ended_at) {
        QV_TRY(s.ended_at, parse_rfc3339_utc(*ended_at));
    }
    QV_TRY(s.duration_seconds, row.get<int64_t>(3));
    QV_TRY(s.session_type, row.get<std::string>(4));
    QV_TRY(s.completed, row.get<bool>(5));
    QV_TRY(s.profile_id, row.get<std::optional<int64_t>>(6));
    QV_TRY(s.mode, row.get<std::optional<std::string>>(7));
    return s;
}

Json to_json(const FocusProfile& profile) {
    Json j = Json::object();
    j["id"] = profile.id;
    j["name"] = profile.name;
    j["description"] = json_or_null(profile.description);
    j["mode"] = profile.mode;
    j["duration_minutes"] = profile.duration_minutes;
    j["break_minutes"] = profile.break_minutes;
    j["cycles"] = profile.cycles;
    j["blocked_app_ids_json"] = profile.blocked_app_ids_json;
    j["blocked_sites_json"] = profile.blocked_sites_json;
    j["apply_blocks"] = profile.apply_blocks;
    j["created_at"] = instant_json(profile.created_at);
    j["last_used_at"] = instant_json(profile.last_used_at);
    return j;
}

Json to_json(const FocusSession& session) {
    Json j = Json::object();
    j["id"] = session.id;
    j["started_at"] = instant_json(session.started_at);
    j["ended_at"] = instant_json(session.ended_at);
    j["duration_seconds"] = session.duration_seconds;
    j["session_type"] = session.session_type;
    j["completed"] = session.completed;
    j["profile_id"] = json_or_null(session.profile_id);
    j["mode"] = json_or_null(session.mode);
    return j;
}

}  // namespace quorvel::db
