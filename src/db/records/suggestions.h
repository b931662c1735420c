// Website suggestions and the dismissals the user made of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "db/records/field_table.h"

namespace quorvel::db {

// The one website offered for blocking; computed on each call, never stored.
struct WebsiteSuggestion {
    std::string domain;        // spelled as in its source
    uint32_t visit_count = 0;  // 0 for a late-night suggestion
    std::string last_visit_at;
    std::vector<std::string> browsers;  // empty for a late-night suggestion
    std::string kind;                   // "late_night", "high_usage" or "high_frequency"
    bool operator==(const WebsiteSuggestion&) const = default;
};

// One recorded dismissal.
struct DismissedSuggestion {
    std::string domain;        // lower-cased when recorded
    std::string dismissed_at;  // RFC 3339, "+00:00"
    std::string kind;          // "snooze" or "forever"
    bool operator==(const DismissedSuggestion&) const = default;
};

inline constexpr auto kWebsiteSuggestionFields = std::tuple{
    json_field("domain", &WebsiteSuggestion::domain),
    json_field("visit_count", &WebsiteSuggestion::visit_count),
    json_field("last_visit_at", &WebsiteSuggestion::last_visit_at),
    json_field("browsers", &WebsiteSuggestion::browsers),
    json_field("kind", &WebsiteSuggestion::kind),
};
inline constexpr auto kDismissedSuggestionFields = std::tuple{
    json_field("domain", &DismissedSuggestion::domain),
    json_field("dismissed_at", &DismissedSuggestion::dismissed_at),
    json_field("kind", &DismissedSuggestion::kind),
};

inline constexpr std::string_view kSuggestionLateNight = "late_night";
inline constexpr std::string_view kSuggestionHighUsage = "high_usage";
inline constexpr std::string_view kSuggestionHighFrequency = "high_frequency";
inline constexpr std::string_view kDismissSnooze = "snooze";
inline constexpr std::string_view kDismissForever = "forever";

Json to_json(const WebsiteSuggestion& suggestion);
// The stored element form: domain, dismissed_at, kind.
Json to_json(const DismissedSuggestion& dismissal);

// The stored list: a JSON array of those elements.
Json to_json(const std::vector<DismissedSuggestion>& list);

// Reads the stored list. Other keys of an element are ignored; anything but an
// array of objects that each hold the three fields once, as strings, is refused.
std::optional<std::vector<DismissedSuggestion>> parse_dismissed_suggestions(std::string_view text);

}  // namespace quorvel::db
