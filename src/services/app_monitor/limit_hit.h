// What a block rule reports about a program it holds: the payload of the
// soft-block, hard-block-warning and hard-block-fired events, listed once as a
// field table that both the sender and the command manifest read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json.h"
#include "db/records/apps.h"
#include "db/records/field_table.h"

namespace quorvel::services {

// The kinds of rule that block a program (see block_rule.h).
enum class BlockKind {
    DailyLimit,  // the app's own daily limit, used up
    Schedule,    // a live schedule that names the app
    Focus,       // the running focus session, in a focus phase, lists the app
};

struct LimitHit {
    // Not sent: the page tells a schedule's or a session's hit by its own keys.
    BlockKind kind = BlockKind::DailyLimit;
    int64_t app_id = 0;
    std::string bundle_id;  // the key of the program in front, not the app's stored one
    int64_t seconds_used = 0;
    int64_t limit_minutes = 0;  // the daily limit plus today's extension
    std::string display_name;
    // A schedule's hit only.
    std::optional<int64_t> schedule_id;
    std::optional<std::string> schedule_name;
    // A focus session's hit only: the session's (its profile's) name.
    std::optional<std::string> focus_name;
    // A locked focus session's hit only: when the lock ends (Unix ms). Its
    // warning cannot be cancelled.
    std::optional<int64_t> locked_until_ms;
    bool operator==(const LimitHit&) const = default;
};

// The five usual keys; the schedule's and the focus session's only when set.
inline constexpr auto kLimitHitFields = std::tuple{
    db::json_field("app_id", &LimitHit::app_id),
    db::json_field("bundle_id", &LimitHit::bundle_id),
    db::json_field("seconds_used", &LimitHit::seconds_used),
    db::json_field("limit_minutes", &LimitHit::limit_minutes),
    db::json_field("display_name", &LimitHit::display_name),
    db::optional_key_field("schedule_id", &LimitHit::schedule_id),
    db::optional_key_field("schedule_name", &LimitHit::schedule_name),
    db::optional_key_field("focus_name", &LimitHit::focus_name),
    db::optional_key_field("locked_until_ms", &LimitHit::locked_until_ms),
};

inline Json to_json(const LimitHit& hit) {
    return db::fields_json(hit, kLimitHitFields);
}

inline LimitHit make_limit_hit(BlockKind kind, std::string_view key, const db::App& app,
                               int64_t seconds_used, int64_t limit_minutes) {
    LimitHit hit;
    hit.kind = kind;
    hit.app_id = app.id;
    hit.bundle_id = std::string(key);
    hit.seconds_used = seconds_used;
    hit.limit_minutes = limit_minutes;
    hit.display_name = app.display_name;
    return hit;
}

}  // namespace quorvel::services
