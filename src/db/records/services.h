// Records the background services build that are not database rows, with the
// JSON forms the page reads by key (every key always written, nothing null).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "db/records/field_table.h"

namespace quorvel::db {

// One domain seen in a browser's history.
struct BrowserDomainVisit {
    std::string domain;         // registrable domain, without "www."
    uint32_t visit_count = 0;   // history rows (one per address) visited after the given time
    std::string last_visit_at;  // UTC "%Y-%m-%dT%H:%M:%SZ"
    std::string browser;        // label of the browser it was read from
    bool operator==(const BrowserDomainVisit&) const = default;
};

// One history database that could not be read.
struct HistoryReadError {
    std::string browser;
    std::string path;
    std::string reason;
    bool operator==(const HistoryReadError&) const = default;
};

struct BrowserVisits {
    std::vector<BrowserDomainVisit> visits;  // in the visit order
    std::vector<HistoryReadError> errors;
};

enum class InstalledAppKind { App, System, Driver, Service, Sdk };

// "app", "system", "driver", "service" or "sdk".
std::string_view installed_app_kind_text(InstalledAppKind kind);

// One installed program from its uninstall entry; texts the entry lacks are empty.
struct InstalledApp {
    std::string display_name;
    std::string publisher;
    std::string install_location;
    std::string display_icon;
    InstalledAppKind kind = InstalledAppKind::App;
    bool operator==(const InstalledApp&) const = default;
};

// The counts of the onboarding import.
struct BackfillResult {
    // Tracked apps this run created.
    int64_t apps_inserted = 0;
    // Program days whose seconds created a usage row or raised a smaller one;
    // a day already holding at least those seconds is not counted, so a run
    // over history imported before answers 0.
    int64_t usage_rows_upserted = 0;
    // Program days left out as system processes (a program seen on five days
    // counts five).
    int64_t apps_skipped = 0;
    bool operator==(const BackfillResult&) const = default;
};

// One looked-up program icon; an empty data URL means none was found.
struct AppIconResult {
    std::string name;      // the requested base name, unchanged
    std::string data_url;  // PNG data URL or empty
    int64_t width = 0;     // 128 with an icon, else 0
    int64_t height = 0;
    bool operator==(const AppIconResult&) const = default;
};

// One favicon lookup (none is ever made: empty data URL, zero size).
struct FaviconResult {
    std::string domain;
    std::string data_url;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const FaviconResult&) const = default;
};

// One program-launch record.
struct UserAssistEntry {
    std::string name;
    int64_t run_count = 0;
    int64_t focus_time_ms = 0;
    bool operator==(const UserAssistEntry&) const = default;
};

// The JSON forms, key by key in this order.
inline constexpr auto kBrowserDomainVisitFields = std::tuple{
    json_field("domain", &BrowserDomainVisit::domain),
    json_field("visit_count", &BrowserDomainVisit::visit_count),
    json_field("last_visit_at", &BrowserDomainVisit::last_visit_at),
    json_field("browser", &BrowserDomainVisit::browser),
};
inline constexpr auto kHistoryReadErrorFields = std::tuple{
    json_field("browser", &HistoryReadError::browser),
    json_field("path", &HistoryReadError::path),
    json_field("reason", &HistoryReadError::reason),
};
inline constexpr auto kBrowserVisitsFields = std::tuple{
    json_field("visits", &BrowserVisits::visits),
    json_field("errors", &BrowserVisits::errors),
};
// The kind goes out as its text.
inline Json to_json(InstalledAppKind kind) {
    return Json(installed_app_kind_text(kind));
}
inline constexpr auto kInstalledAppFields = std::tuple{
    json_field("display_name", &InstalledApp::display_name),
    json_field("publisher", &InstalledApp::publisher),
    json_field("install_location", &InstalledApp::install_location),
    json_field("display_icon", &InstalledApp::display_icon),
    json_field("kind", &InstalledApp::kind),
};
inline constexpr auto kBackfillResultFields = std::tuple{
    json_field("apps_inserted", &BackfillResult::apps_inserted),
    json_field("usage_rows_upserted", &BackfillResult::usage_rows_upserted),
    json_field("apps_skipped", &BackfillResult::apps_skipped),
};
inline constexpr auto kAppIconResultFields = std::tuple{
    json_field("name", &AppIconResult::name),
    json_field("data_url", &AppIconResult::data_url),
    json_field("width", &AppIconResult::width),
    json_field("height", &AppIconResult::height),
};
inline constexpr auto kFaviconResultFields = std::tuple{
    json_field("domain", &FaviconResult::domain),
    json_field("data_url", &FaviconResult::data_url),
    json_field("width", &FaviconResult::width),
    json_field("height", &FaviconResult::height),
};
inline constexpr auto kUserAssistEntryFields = std::tuple{
    json_field("name", &UserAssistEntry::name),
    json_field("run_count", &UserAssistEntry::run_count),
    json_field("focus_time_ms", &UserAssistEntry::focus_time_ms),
};

Json to_json(const BrowserDomainVisit& visit);
Json to_json(const HistoryReadError& error);
Json to_json(const BrowserVisits& visits);
Json to_json(const InstalledApp& app);
Json to_json(const BackfillResult& result);
Json to_json(const AppIconResult& icon);
Json to_json(const FaviconResult& favicon);
Json to_json(const UserAssistEntry& entry);

}  // namespace quorvel::db
