#include "db/records/services.h"

namespace quorvel::db {

std::string_view installed_app_kind_text(InstalledAppKind kind) {
    switch (kind) {
        case InstalledAppKind::App:
            return "app";
        case InstalledAppKind::System:
            return "system";
        case InstalledAppKind::Driver:
            return "driver";
        case InstalledAppKind::Service:
            return "service";
        case InstalledAppKind::Sdk:
            return "sdk";
    }
    return "app";
}

Json to_json(const BrowserDomainVisit& visit) {
    Json out = Json::object();
    out["domain"] = visit.domain;
    out["visit_count"] = visit.visit_count;
    out["last_visit_at"] = visit.last_visit_at;
    out["browser"] = visit.browser;
    return out;
}

Json to_json(const HistoryReadError& error) {
    Json out = Json::object();
    out["browser"] = error.browser;
    out["path"] = error.path;
    out["reason"] = error.reason;
    return out;
}

Json to_json(const BrowserVisits& visits) {
    Json out = Json::object();
    out["visits"] = Json::array();
    for (const auto& visit : visits.visits) out["visits"].push_back(to_json(visit));
    out["errors"] = Json::array();
    for (const auto& error : visits.errors) out["errors"].push_back(to_json(error));
    return out;
}

Json to_json(const InstalledApp& app) {
    Json out = Json::object();
    out["display_name"] = app.display_name;
    out["publisher"] = app.publisher;
    out["install_location"] = app.install_location;
    out["display_icon"] = app.display_icon;
    out["kind"] = installed_app_kind_text(app.kind);
    return out;
}

Json to_json(const BackfillResult& result) {
    Json out = Json::object();
    out["apps_inserted"] = result.apps_inserted;
    out["usage_rows_upserted"] = result.usage_rows_upserted;
    out["apps_skipped"] = result.apps_skipped;
    return out;
}

Json to_json(const AppIconResult& icon) {
    Json out = Json::object();
    out["name"] = icon.name;
    out["data_url"] = icon.data_url;
    out["width"] = icon.width;
    out["height"] = icon.height;
    return out;
}

Json to_json(const FaviconResult& favicon) {
    Json out = Json::object();
    out["domain"] = favicon.domain;
    out["data_url"] = favicon.data_url;
    out["width"] = favicon.width;
    out["height"] = favicon.height;
    return out;
}

Json to_json(const UserAssistEntry& entry) {
    Json out = Json::object();
    out["name"] = entry.name;
    out["run_count"] = entry.run_count;
    out["focus_time_ms"] = entry.focus_time_ms;
    return out;
}

}  // namespace quorvel::db
