// Every app-wide event the backend sends the page, with its payload's type, so
// the manifest can carry them beside the commands.
#pragma once

#include <span>
#include <string_view>

#include "app/commands/result_shape.h"
#include "app/updates.h"
#include "services/app_monitor/limit_hit.h"

namespace quorvel::app {

struct EventEntry {
    std::string_view name;
    ShapeFn payload;
};

std::span<const EventEntry> event_table();

// The payloads written by hand elsewhere, described here; a test holds each
// description to the JSON its to_json writes. LimitHit's table is its sender's own.
inline constexpr auto kUpdateProgressFields = std::tuple{
    db::json_field("downloaded", &UpdateProgress::downloaded),
    db::json_field("total", &UpdateProgress::total),
};

template <>
struct RecordShape<services::LimitHit>
    : NamedRecord<services::LimitHit, services::kLimitHitFields> {
    static constexpr std::string_view kName = "LimitHit";
};
template <>
struct RecordShape<UpdateProgress> : NamedRecord<UpdateProgress, kUpdateProgressFields> {
    static constexpr std::string_view kName = "UpdateProgress";
};

}  // namespace quorvel::app
