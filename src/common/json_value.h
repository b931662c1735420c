// How a value becomes JSON, one set for the whole program: command answers and
// the record writers both go through it, so a type reads the same everywhere.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/time.h"

namespace quorvel {

inline Json json_value(bool value) {
    return Json(value);
}
inline Json json_value(int64_t value) {
    return Json(value);
}
inline Json json_value(uint64_t value) {
    return Json(value);
}
inline Json json_value(uint32_t value) {
    return Json(value);
}
inline Json json_value(const std::string& value) {
    return Json(value);
}
inline Json json_value(const Json& value) {
    return value;
}
// Instants go out as RFC 3339 UTC text ending in "Z".
inline Json json_value(const UtcTime& value) {
    return format_rfc3339(value, OffsetStyle::Zulu);
}

// Records and tagged values: their own JSON form, found next to the type.
template <typename T>
requires requires(const T& t) {
    { to_json(t) } -> std::convertible_to<Json>;
}
Json json_value(const T& value);

template <typename T>
Json json_value(const std::optional<T>& value);

template <typename T>
Json json_value(const std::vector<T>& values);

template <typename T>
requires requires(const T& t) {
    { to_json(t) } -> std::convertible_to<Json>;
}
Json json_value(const T& value) {
    return to_json(value);
}

template <typename T>
Json json_value(const std::optional<T>& value) {
    return value ? json_value(*value) : Json(nullptr);
}

template <typename T>
Json json_value(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& value : values) out.push_back(json_value(value));
    return out;
}

}  // namespace quorvel
