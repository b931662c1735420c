// One installed program as the scan answers it, with the JSON form the page
// reads by key (every key always written, nothing null).
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "db/records/field_table.h"

namespace quorvel::domain {

enum class InstalledAppKind { App, System, Driver, Service, Sdk };

// "app", "system", "driver", "service" or "sdk".
inline std::string_view installed_app_kind_text(InstalledAppKind kind) {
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

// One installed program from its uninstall entry; texts the entry lacks are empty.
struct InstalledApp {
    std::string display_name;
    std::string publisher;
    std::string install_location;
    std::string display_icon;
    InstalledAppKind kind = InstalledAppKind::App;
    bool operator==(const InstalledApp&) const = default;
};

// The kind goes out as its text.
inline Json to_json(InstalledAppKind kind) {
    return Json(installed_app_kind_text(kind));
}
inline constexpr auto kInstalledAppFields = std::tuple{
    db::json_field("display_name", &InstalledApp::display_name),
    db::json_field("publisher", &InstalledApp::publisher),
    db::json_field("install_location", &InstalledApp::install_location),
    db::json_field("display_icon", &InstalledApp::display_icon),
    db::json_field("kind", &InstalledApp::kind),
};

inline Json to_json(const InstalledApp& app) {
    return db::fields_json(app, kInstalledAppFields);
}

}  // namespace quorvel::domain
