// One looked-up program icon, with the JSON form the page reads by key.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "db/records/field_table.h"

namespace quorvel::domain {

// An empty data URL means none was found.
struct AppIconResult {
    std::string name;      // the requested base name, unchanged
    std::string data_url;  // PNG data URL or empty
    int64_t width = 0;     // 128 with an icon, else 0
    int64_t height = 0;
    bool operator==(const AppIconResult&) const = default;
};

inline constexpr auto kAppIconResultFields = std::tuple{
    db::json_field("name", &AppIconResult::name),
    db::json_field("data_url", &AppIconResult::data_url),
    db::json_field("width", &AppIconResult::width),
    db::json_field("height", &AppIconResult::height),
};

inline Json to_json(const AppIconResult& icon) {
    return db::fields_json(icon, kAppIconResultFields);
}

}  // namespace quorvel::domain
