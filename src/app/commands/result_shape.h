// How the command manifest names the type of an answer or an event payload:
// "integer", "text", "boolean", "null", "any", a record's name, "T[]" for a
// list and "T | null" for a value that may be absent. Records are described
// once, key by key, from their field tables.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/onboarding_import.h"
#include "common/json.h"
#include "common/time.h"
#include "db/records/apps.h"
#include "db/records/context.h"
#include "db/records/field_table.h"
#include "db/records/focus.h"
#include "db/records/schedules.h"
#include "db/records/sites.h"
#include "db/records/streaks.h"
#include "db/records/suggestions.h"
#include "db/records/usage.h"
#include "domain/app_icons/app_icon_result.h"
#include "domain/browser_favicons/favicon_result.h"
#include "domain/browser_history/browser_visits.h"
#include "domain/installed_apps/installed_app.h"

namespace quorvel::app {

// The records the page reads by key, under the names its own types carry.
template <typename T>
struct RecordShape {
    // This is the default for any type with no specialization below. type_name tests this flag to
    // decide whether a type is a record to describe key by key.
    static constexpr bool kKnown = false;
};

// Supplies the known flag and a reference to the field table. T is not used inside. The table must
// be a tuple of field descriptors, because describe_record walks it with std::apply.
template <typename T, const auto& Fields>
struct NamedRecord {
    static constexpr bool kKnown = true;
    static constexpr const auto& kFields = Fields;
};

// clang-format off
template <> struct RecordShape<db::App> : NamedRecord<db::App, db::kAppFields> { static constexpr std::string_view kName = "App"; };
// A record the manifest should describe key by key needs one line here. Without it, type_name
// falls back to "any" when the type has a to_json, and stops the build otherwise.
template <> struct RecordShape<db::DailyLimitExtraResult> : NamedRecord<db::DailyLimitExtraResult, db::kDailyLimitExtraResultFields> { static constexpr std::string_view kName = "DailyLimitExtraResult"; };
template <> struct RecordShape<db::UsageRecord> : NamedRecord<db::UsageRecord, db::kUsageRecordFields> { static constexpr std::string_view kName = "UsageRecord"; };
template <> struct RecordShape<db::AppTime> : NamedRecord<db::AppTime, db::kAppTimeFields> { static constexpr std::string_view kName = "AppTime"; };
template <> struct RecordShape<db::DailySeconds> : NamedRecord<db::DailySeconds, db::kDailySecondsFields> { static constexpr std::string_view kName = "DailySeconds"; };
template <> struct RecordShape<db::DailyTimeBreakdown> : NamedRecord<db::DailyTimeBreakdown, db::kDailyTimeBreakdownFields> { static constexpr std::string_view kName = "DailyTimeBreakdown"; };
template <> struct RecordShape<db::UsageTick> : NamedRecord<db::UsageTick, db::kUsageTickFields> { static constexpr std::string_view kName = "UsageTick"; };
template <> struct RecordShape<db::FocusProfile> : NamedRecord<db::FocusProfile, db::kFocusProfileFields> { static constexpr std::string_view kName = "FocusProfile"; };
template <> struct RecordShape<db::FocusSession> : NamedRecord<db::FocusSession, db::kFocusSessionFields> { static constexpr std::string_view kName = "FocusSession"; };
template <> struct RecordShape<db::VisitStreak> : NamedRecord<db::VisitStreak, db::kVisitStreakFields> { static constexpr std::string_view kName = "VisitStreak"; };
template <> struct RecordShape<db::FocusStreak> : NamedRecord<db::FocusStreak, db::kFocusStreakFields> { static constexpr std::string_view kName = "FocusStreak"; };
template <> struct RecordShape<db::Schedule> : NamedRecord<db::Schedule, db::kScheduleFields> { static constexpr std::string_view kName = "Schedule"; };
template <> struct RecordShape<db::BlockedWebsite> : NamedRecord<db::BlockedWebsite, db::kBlockedWebsiteFields> { static constexpr std::string_view kName = "BlockedWebsite"; };
template <> struct RecordShape<db::SiteTime> : NamedRecord<db::SiteTime, db::kSiteTimeFields> { static constexpr std::string_view kName = "SiteTime"; };
template <> struct RecordShape<db::SiteSummary> : NamedRecord<db::SiteSummary, db::kSiteSummaryFields> { static constexpr std::string_view kName = "SiteSummary"; };
template <> struct RecordShape<db::WebsiteSuggestion> : NamedRecord<db::WebsiteSuggestion, db::kWebsiteSuggestionFields> { static constexpr std::string_view kName = "WebsiteSuggestion"; };
template <> struct RecordShape<db::ContextRule> : NamedRecord<db::ContextRule, db::kContextRuleFields> { static constexpr std::string_view kName = "ContextRule"; };
template <> struct RecordShape<db::FiredRule> : NamedRecord<db::FiredRule, db::kFiredRuleFields> { static constexpr std::string_view kName = "FiredRule"; };
template <> struct RecordShape<domain::BrowserDomainVisit> : NamedRecord<domain::BrowserDomainVisit, domain::kBrowserDomainVisitFields> { static constexpr std::string_view kName = "BrowserDomainVisit"; };
template <> struct RecordShape<domain::HistoryReadError> : NamedRecord<domain::HistoryReadError, domain::kHistoryReadErrorFields> { static constexpr std::string_view kName = "HistoryReadError"; };
template <> struct RecordShape<domain::BrowserVisits> : NamedRecord<domain::BrowserVisits, domain::kBrowserVisitsFields> { static constexpr std::string_view kName = "BrowserVisits"; };
template <> struct RecordShape<domain::InstalledApp> : NamedRecord<domain::InstalledApp, domain::kInstalledAppFields> { static constexpr std::string_view kName = "InstalledApp"; };
template <> struct RecordShape<BackfillResult> : NamedRecord<BackfillResult, kBackfillResultFields> { static constexpr std::string_view kName = "BackfillResult"; };
template <> struct RecordShape<domain::AppIconResult> : NamedRecord<domain::AppIconResult, domain::kAppIconResultFields> { static constexpr std::string_view kName = "AppIconResult"; };
template <> struct RecordShape<domain::FaviconResult> : NamedRecord<domain::FaviconResult, domain::kFaviconResultFields> { static constexpr std::string_view kName = "FaviconResult"; };
template <> struct RecordShape<UserAssistEntry> : NamedRecord<UserAssistEntry, kUserAssistEntryFields> { static constexpr std::string_view kName = "UserAssistEntry"; };
// clang-format on

// Tagged values whose form is written by hand: named, not described key by key.
template <typename T>
constexpr std::string_view kTaggedName = "";
// This is checked before RecordShape, so a tagged type is only named, never described. Types with
// no specialization fall through to the later branches.
template <>
inline constexpr std::string_view kTaggedName<db::ContextCondition> = "ContextCondition";
template <>
inline constexpr std::string_view kTaggedName<db::ContextAction> = "ContextAction";

// Gathers the records the named types refer to, each described once.
struct ResultShapes {
    // Holds records in the order their descriptions finish. A nested record is pushed before the
    // record that contains it, because its description completes first.
    Json records = Json::array();
    // Holds the names already started. The transparent comparator lets the string_view kName be
    // looked up and inserted without first building a std::string.
    std::set<std::string, std::less<>> described;
};

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
// Depends on T, so the static_assert that uses it fires only when the final branch of type_name is
// actually instantiated.
template <typename T>
constexpr bool kAlwaysFalse = false;

}  // namespace detail

// Declared ahead because describe_record and type_name call each other.
template <typename T>
std::string type_name(ResultShapes& shapes);

template <typename Record>
void describe_record(ResultShapes& shapes) {
    using Shape = RecordShape<Record>;
    // The name is recorded before the fields are walked. A record reached again while its own
    // fields are being described, directly or through another record, is therefore only named,
    // with no second description and no endless recursion.
    if (shapes.described.contains(Shape::kName)) return;
    shapes.described.emplace(Shape::kName);
    Json fields = Json::array();
    auto describe = [&](const auto& f) {
        using Member = typename std::remove_cvref_t<decltype(f)>::MemberType;
        std::string type;
        // For example, a std::optional<int64_t> member gives "integer | absent" when key_optional
        // is set and "integer | null" otherwise.
        if constexpr (detail::IsOptional<Member>::value) {
            // A key that may be missing is told apart from one that may be null.
            type = f.key_optional ? type_name<typename Member::value_type>(shapes) + " | absent"
                                  : type_name<Member>(shapes);
        } else {
            type = type_name<Member>(shapes);
        }
        fields.push_back(Json{{"key", f.key}, {"type", std::move(type)}});
    };
    // Folds over the table in its declared order, so the manifest lists each record's keys in that
    // same order.
    std::apply([&](const auto&... f) { (describe(f), ...); }, Shape::kFields);
    shapes.records.push_back(Json{{"name", Shape::kName}, {"fields", std::move(fields)}});
}

template <typename T>
std::string type_name(ResultShapes& shapes) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<U>) {
        return "null";
    } else if constexpr (std::is_same_v<U, bool>) {
        return "boolean";
    } else if constexpr (std::is_integral_v<U>) {
        return "integer";
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, UtcTime> ||
                         std::is_same_v<U, domain::InstalledAppKind>) {
        return "text";
    } else if constexpr (std::is_same_v<U, Json>) {
        return "any";
    } else if constexpr (detail::IsOptional<U>::value) {
        return type_name<typename U::value_type>(shapes) + " | null";
    } else if constexpr (detail::IsVector<U>::value) {
        return type_name<typename U::value_type>(shapes) + "[]";
    } else if constexpr (!kTaggedName<U>.empty()) {
        return std::string(kTaggedName<U>);
    } else if constexpr (RecordShape<U>::kKnown) {
        describe_record<U>(shapes);
        return std::string(RecordShape<U>::kName);
    } else if constexpr (requires(const U& u) {
                             { to_json(u) } -> std::convertible_to<Json>;
                         }) {
        // A JSON form written by hand, with no field table to describe it yet.
        return "any";
    } else {
        // Any other type stops the build here rather than appearing in the manifest under a wrong
        // name.
        static_assert(detail::kAlwaysFalse<U>, "the manifest cannot name this type");
        // Never reached at run time; it only gives this branch a return statement.
        return "";
    }
}

// The manifest's name of a body's answer, or of an event's payload.
using ShapeFn = std::string (*)(ResultShapes&);

// Each instantiation is a plain function matching ShapeFn, so a table can store &shape_of<T> for
// each answer or payload type and call it later with a shared ResultShapes.
template <typename T>
std::string shape_of(ResultShapes& shapes) {
    return type_name<T>(shapes);
}

}  // namespace quorvel::app
