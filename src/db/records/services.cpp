/*
 * Turns the service records into JSON by handing each one, with its key table from the header, to
 * fields_json, so each record's keys and their order are set in one place; the installed-app kind
 * is written as its fixed text.
 */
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
    // Reached only by a value outside the five enumerators, such as an integer cast to the enum;
    // that value is written as an ordinary app.
    return "app";
}

Json to_json(const BrowserDomainVisit& visit) {
    return fields_json(visit, kBrowserDomainVisitFields);
}

Json to_json(const HistoryReadError& error) {
    return fields_json(error, kHistoryReadErrorFields);
}

Json to_json(const BrowserVisits& visits) {
    return fields_json(visits, kBrowserVisitsFields);
}

Json to_json(const InstalledApp& app) {
    return fields_json(app, kInstalledAppFields);
}

Json to_json(const BackfillResult& result) {
    return fields_json(result, kBackfillResultFields);
}

Json to_json(const AppIconResult& icon) {
    return fields_json(icon, kAppIconResultFields);
}

Json to_json(const FaviconResult& favicon) {
    return fields_json(favicon, kFaviconResultFields);
}

Json to_json(const UserAssistEntry& entry) {
    return fields_json(entry, kUserAssistEntryFields);
}

}  // namespace quorvel::db
