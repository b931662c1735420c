// One favicon lookup, with the JSON form the page reads by key.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "db/records/field_table.h"

namespace quorvel::domain {

// None is ever made: empty data URL, zero size.
struct FaviconResult {
    std::string domain;
    std::string data_url;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const FaviconResult&) const = default;
};

inline constexpr auto kFaviconResultFields = std::tuple{
    db::json_field("domain", &FaviconResult::domain),
    db::json_field("data_url", &FaviconResult::data_url),
    db::json_field("width", &FaviconResult::width),
    db::json_field("height", &FaviconResult::height),
};

inline Json to_json(const FaviconResult& favicon) {
    return db::fields_json(favicon, kFaviconResultFields);
}

}  // namespace quorvel::domain
