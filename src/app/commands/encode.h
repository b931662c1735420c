// Answer shapes: how a body's result becomes the JSON the page receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace quorvel::app {

inline Json encode(bool value) {
    return Json(value);
}
inline Json encode(int64_t value) {
    return Json(value);
}
inline Json encode(uint64_t value) {
    return Json(value);
}
inline Json encode(uint32_t value) {
    return Json(value);
}
inline Json encode(const std::string& value) {
    return Json(value);
}
inline Json encode(const Json& value) {
    return value;
}

// A record: its own JSON form, found next to the record type.
template <typename T>
requires requires(const T& t) {
    { to_json(t) } -> std::convertible_to<Json>;
}
Json encode(const T& value);

template <typename T>
Json encode(const std::optional<T>& value);

template <typename T>
Json encode(const std::vector<T>& values);

template <typename T>
requires requires(const T& t) {
    { to_json(t) } -> std::convertible_to<Json>;
}
Json encode(const T& value) {
    return to_json(value);
}

template <typename T>
Json encode(const std::optional<T>& value) {
    return value ? encode(*value) : Json(nullptr);
}

template <typename T>
Json encode(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(encode(v));
    return out;
}

}  // namespace quorvel::app
