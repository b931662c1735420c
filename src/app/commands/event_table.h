// Every app-wide event the backend sends the page, with its payload's type, so
// the manifest can carry them beside the commands.
#pragma once

#include <span>
#include <string_view>

#include "app/commands/result_shape.h"
#include "app/updates.h"
#include "services/app_monitor/daily_limit.h"

namespace quorvel::app {

struct EventEntry {
    std::string_view name;
    ShapeFn payload;
};

std::span<const EventEntry> event_table();

// The payloads written by hand elsewhere, described here; a test holds each
// description to the JSON its to_json writes.
inline constexpr auto kLimitHitFields = std::tuple{
    db::json_field("app_id", &services::LimitHit::app_id),
    db::json_field("bundle_id", &services::LimitHit::bundle_id),
    db::json_field("seconds_used", &services::LimitHit::seconds_used),
    db::json_field("limit_minutes", &services::LimitHit::limit_minutes),
    db::json_field("display_name", &services::LimitHit::display_name),
    db::optional_key_field("schedule_id", &services::LimitHit::schedule_id),
    db::optional_key_field("schedule_name", &services::LimitHit::schedule_name),
};
inline constexpr auto kUpdateProgressFields = std::tuple{
    db::json_field("downloaded", &UpdateProgress::downloaded),
    db::json_field("total", &UpdateProgress::total),
};

template <>
struct RecordShape<services::LimitHit> : NamedRecord<services::LimitHit, kLimitHitFields> {
    static constexpr std::string_view kName = "LimitHit";
};
template <>
struct RecordShape<UpdateProgress> : NamedRecord<UpdateProgress, kUpdateProgressFields> {
    static constexpr std::string_view kName = "UpdateProgress";
};

}  // namespace quorvel::app
